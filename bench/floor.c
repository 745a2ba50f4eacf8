/* The floor of a load: the least work that loads the CO2 tables from co2.dat
 * with the C library's buffered streams, against which le_escreve_co2 is
 * measured. It takes only files whose 26 records hold exactly the values
 * taken, and reports nothing: any failure ends it with status 127. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { NA = 39, NB = NA - 1, NASQ = NA * NA, SET_SIZE = 6, FAILED = 127 };

/* A record as it lies in the file, read whole by one fread. */
#define RECORD(N)    \
  struct {           \
    uint32_t lead;   \
    float values[N]; \
    uint32_t trail;  \
  }

typedef RECORD(NA) RecordA;
typedef RECORD(NB) RecordB;
typedef RECORD(NASQ) RecordC;

static RecordA StageA[2];
static RecordB StageB[SET_SIZE];
static RecordC RecBufC;
static float StageC[SET_SIZE][NASQ];
static RecordA StageD[SET_SIZE];
static RecordA StageE[SET_SIZE];

/* The tables, each an array of its own as in the table module. They are the
 * result and outlive main, so they are visible outside this file: a compiler
 * may not drop the transposition and the copies as stores nobody reads. */
float TabA1[NA], TabA2[NA];
float TabB[SET_SIZE][NB];
float TabC[SET_SIZE][NASQ];
float TabD[SET_SIZE][NA];
float TabE[SET_SIZE][NA];

static void fail(void) { exit(FAILED); }

static void readWhole(FILE* stream, void* record, size_t size, uint32_t payload) {
  uint32_t lead;
  if (fread(record, 1, size, stream) != size) fail();
  memcpy(&lead, record, sizeof lead);
  if (lead != payload) fail();
}

#define READ(stream, record) readWhole(stream, &(record), sizeof(record), sizeof((record).values))

int main(void) {
  if (access("co2.dat", F_OK) != 0) fail();
  FILE* stream = fopen("co2.dat", "r+");
  if (stream == NULL && (stream = fopen("co2.dat", "r")) == NULL) fail();
  if (fseek(stream, 0, SEEK_SET) != 0) fail();

  for (int k = 0; k < 2; ++k) READ(stream, StageA[k]);
  for (int k = 0; k < SET_SIZE; ++k) READ(stream, StageB[k]);
  for (int k = 0; k < SET_SIZE; ++k) {
    READ(stream, RecBufC);
    /* The file lists a matrix with its second index fastest, the tables with the first. */
    int p = 0;
    for (int i = 0; i < NA; ++i)
      for (int j = 0; j < NA; ++j) StageC[k][i + NA * j] = RecBufC.values[p++];
  }
  for (int k = 0; k < SET_SIZE; ++k) READ(stream, StageD[k]);
  for (int k = 0; k < SET_SIZE; ++k) READ(stream, StageE[k]);

  if (fseek(stream, 0, SEEK_SET) != 0) fail();

  memcpy(TabA1, StageA[0].values, sizeof TabA1);
  memcpy(TabA2, StageA[1].values, sizeof TabA2);
  for (int k = 0; k < SET_SIZE; ++k) memcpy(TabB[k], StageB[k].values, sizeof TabB[k]);
  for (int k = 0; k < SET_SIZE; ++k) memcpy(TabC[k], StageC[k], sizeof TabC[k]);
  for (int k = 0; k < SET_SIZE; ++k) memcpy(TabD[k], StageD[k].values, sizeof TabD[k]);
  for (int k = 0; k < SET_SIZE; ++k) memcpy(TabE[k], StageE[k].values, sizeof TabE[k]);

  if (fclose(stream) != 0) fail();
  return 0;
}
