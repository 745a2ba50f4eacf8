/* The least a check of a big record file's structure can cost: the whole
 * file read into one buffer, then a walk along its 4-byte native length
 * words, sub-record by sub-record (bit 31 of a leading word continuing a
 * record), each trailing word compared with its leading word, the records
 * counted. Prints the records and whether every trailing word agreed.
 *   walk_floor FILE */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: walk_floor FILE\n");
    return 2;
  }
  int in = open(argv[1], O_RDONLY);
  struct stat status;
  if (in < 0 || fstat(in, &status) != 0) {
    perror(argv[1]);
    return 1;
  }
  size_t size = (size_t)status.st_size;
  char* buffer = malloc(size + 1);
  size_t done = 0;
  while (buffer != NULL && done < size) {
    ssize_t got = read(in, buffer + done, size - done);
    if (got <= 0) {
      perror(argv[1]);
      return 1;
    }
    done += (size_t)got;
  }
  close(in);
  long records = 0;
  int agree = 1;
  size_t at = 0;
  while (at + 8 <= size) {
    uint32_t lead;
    memcpy(&lead, buffer + at, 4);
    uint32_t length = lead & 0x7fffffffU;
    if (length > size - at - 8) {
      break;
    }
    uint32_t trail;
    memcpy(&trail, buffer + at + 4 + length, 4);
    agree &= (trail & 0x7fffffffU) == length;
    records += (lead >> 31) == 0;
    at += 8 + length;
  }
  printf("%ld records, %s\n", records, agree && at == size ? "whole" : "not whole");
  free(buffer);
  return 0;
}
