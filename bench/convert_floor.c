/* The least a conversion of 4-byte big-endian records into the native
 * framing can cost: the whole file read into one buffer, every record's two
 * length words and its values byte-swapped in place, the buffer written out.
 * With "sync" the output is then synced, read back in one buffer and
 * compared with what was written. With "subrecords" the walk goes by
 * sub-records, a length being a leading word without its bit 31, each word
 * swapped as it is, as it must for records of several. No checks beyond
 * staying inside the buffer.
 *   convert_floor swap|sync|subrecords IN OUT */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int whole(int descriptor, char* buffer, size_t size, int writing) {
  size_t done = 0;
  while (done < size) {
    ssize_t moved =
        writing ? write(descriptor, buffer + done, size - done) : read(descriptor, buffer + done, size - done);
    if (moved <= 0) {
      return -1;
    }
    done += (size_t)moved;
  }
  return 0;
}

/* Swaps the words and values of every record of one sub-record in place. */
static void swapRecords(char* buffer, size_t size) {
  for (size_t at = 0; at + 8 <= size;) {
    uint32_t word;
    memcpy(&word, buffer + at, 4);
    uint32_t length = __builtin_bswap32(word);
    if (length > size - at - 8) {
      break;
    }
    memcpy(buffer + at, &length, 4);
    memcpy(buffer + at + 4 + length, &length, 4);
    for (size_t v = at + 4; v + 4 <= at + 4 + length; v += 4) {
      uint32_t value;
      memcpy(&value, buffer + v, 4);
      value = __builtin_bswap32(value);
      memcpy(buffer + v, &value, 4);
    }
    at += 8 + length;
  }
}

/* Swaps the words and values of every sub-record in place. */
static void swapSubrecords(char* buffer, size_t size) {
  for (size_t at = 0; at + 8 <= size;) {
    uint32_t word;
    memcpy(&word, buffer + at, 4);
    word = __builtin_bswap32(word);
    uint32_t length = word & 0x7fffffffU;
    if (length > size - at - 8) {
      break;
    }
    uint32_t trailing;
    memcpy(&trailing, buffer + at + 4 + length, 4);
    trailing = __builtin_bswap32(trailing);
    memcpy(buffer + at, &word, 4);
    memcpy(buffer + at + 4 + length, &trailing, 4);
    for (size_t v = at + 4; v + 4 <= at + 4 + length; v += 4) {
      uint32_t value;
      memcpy(&value, buffer + v, 4);
      value = __builtin_bswap32(value);
      memcpy(buffer + v, &value, 4);
    }
    at += 8 + length;
  }
}

int main(int argc, char** argv) {
  const int subrecords = argc == 4 && strcmp(argv[1], "subrecords") == 0;
  if (argc != 4 || (strcmp(argv[1], "swap") != 0 && strcmp(argv[1], "sync") != 0 && !subrecords)) {
    fprintf(stderr, "usage: convert_floor swap|sync|subrecords IN OUT\n");
    return 2;
  }
  int in = open(argv[2], O_RDONLY);
  struct stat status;
  if (in < 0 || fstat(in, &status) != 0) {
    perror(argv[2]);
    return 1;
  }
  size_t size = (size_t)status.st_size;
  char* buffer = malloc(size + 1);
  if (buffer == NULL || whole(in, buffer, size, 0) != 0) {
    perror(argv[2]);
    return 1;
  }
  close(in);
  if (subrecords) {
    swapSubrecords(buffer, size);
  } else {
    swapRecords(buffer, size);
  }
  int out = open(argv[3], O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || whole(out, buffer, size, 1) != 0) {
    perror(argv[3]);
    return 1;
  }
  if (strcmp(argv[1], "sync") == 0) {
    char* back = malloc(size + 1);
    if (back == NULL || fsync(out) != 0 || lseek(out, 0, SEEK_SET) != 0 || whole(out, back, size, 0) != 0 ||
        memcmp(buffer, back, size) != 0) {
      fprintf(stderr, "%s does not read back alike\n", argv[3]);
      return 1;
    }
    free(back);
  }
  free(buffer);
  return close(out) == 0 ? 0 : 1;
}
