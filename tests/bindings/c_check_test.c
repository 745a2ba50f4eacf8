/* co2dta_check from C: the verdict, failing record, code and fix of a good
 * file, a short one and one in another framing, and the NULL and missing
 * cases; raw values whose byte order their values tell, and values that tell
 * nothing, whose framing is not named.
 * Usage: c_check_test SAMPLE SHORT_FILE BIG_ENDIAN_FILE MISSING_FILE BIG_ENDIAN_RAW BOTH_WAYS_RAW */
#include <co2dta/co2dta_c.h>
#include <stdio.h>
#include <string.h>

/* Counts failed checks. A failed check does not stop the run, so one run reports them all, and
   main turns the count into the exit status. */
static int mismatches = 0;

static void expect(int holds, const char* what, const char* about) {
  if (!holds) {
    fprintf(stderr, "c_check_test: %s: %s\n", about, what);
    ++mismatches;
  }
}

/* Both strings must be non-NULL, as strcmp reads them; the checks therefore also rely on the
   accessors returning "" where there is nothing to say. */
static void expectText(const char* found, const char* wanted, const char* about) {
  if (strcmp(found, wanted) != 0) {
    fprintf(stderr, "c_check_test: %s: \"%s\" where \"%s\" belongs\n", about, found, wanted);
    ++mismatches;
  }
}

static void checkGood(const char* path) {
  co2dta_check_result* result = NULL;
  /* The call runs inside the argument and fills result, so it has to stay ahead of the accessors
     below. */
  expect(co2dta_check(path, &result) == 0, "status is not 0", path);
  expectText(co2dta_check_verdict(result), "le_escreve_co2 will load this file", path);
  expect(co2dta_check_code(result) == 0 && co2dta_check_record(result) == 0, "a failure is named", path);
  expectText(co2dta_check_cause(result), "", path);
  expectText(co2dta_check_report(result), "", path);
  expectText(co2dta_check_framing(result), "", path);
  expectText(co2dta_check_fix(result), "", path);
  co2dta_check_free(result);
}

/* A file cut short is in the right framing, so the cause names the missing record while framing
   and fix stay empty. */
static void checkShort(const char* path) {
  co2dta_check_result* result = NULL;
  expect(co2dta_check(path, &result) == 1, "status is not 1", path);
  expectText(co2dta_check_verdict(result), "le_escreve_co2 will not load this file", path);
  expect(co2dta_check_code(result) == 217 && co2dta_check_record(result) == 26, "not 217 on record 26", path);
  expect(strstr(co2dta_check_cause(result), "Record 26 (TabE[6]) is missing") != NULL, "not the cause", path);
  /* Compares just the first 36 characters, the length of the wanted prefix, because the rest of
     the report depends on the run. */
  expect(strncmp(co2dta_check_report(result), "FIO-F-217/unformatted read/unit=100/", 36) == 0, "not the report", path);
  expectText(co2dta_check_framing(result), "", path);
  expectText(co2dta_check_fix(result), "", path);
  co2dta_check_free(result);
}

/* The copy is named beside the file, "-native" before its extension. */
static void checkBigEndian(const char* path) {
  co2dta_check_result* result = NULL;
  char fix[4096];
  /* The path must end in ".dat". For "big.dat" the stem is 7 - 4 = 3 characters, which makes the
     copy "big-native.dat". */
  const size_t stem = strlen(path) - strlen(".dat");
  /* The precision in %.*s is read as an int, hence the cast of stem. */
  snprintf(fix, sizeof fix, "co2dat convert %s -o %.*s-native.dat --from big-endian,4,negative", path, (int)stem, path);
  expect(co2dta_check(path, &result) == 1, "status is not 1", path);
  expect(co2dta_check_code(result) == 217 && co2dta_check_record(result) == 1, "not 217 on record 1", path);
  expectText(co2dta_check_framing(result), "big-endian,4,negative", path);
  expectText(co2dta_check_fix(result), fix, path);
  co2dta_check_free(result);
}

/* Raw files carry no record markers, so the byte order can be judged only from the values. The
   first file's values settle it and a fix is given; the second's do not, and both texts stay
   empty. */
static void checkRaw(const char* bigEndian, const char* bothWays) {
  co2dta_check_result* result = NULL;
  char fix[4096];
  const size_t stem = strlen(bigEndian) - strlen(".raw");
  snprintf(fix, sizeof fix, "co2dat convert %s -o %.*s-native.raw --from big-endian,raw", bigEndian, (int)stem,
           bigEndian);
  expect(co2dta_check(bigEndian, &result) == 1, "status is not 1", bigEndian);
  expectText(co2dta_check_framing(result), "big-endian,raw", bigEndian);
  expectText(co2dta_check_fix(result), fix, bigEndian);
  co2dta_check_free(result);
  /* The pointer is used again, which is why the first result is freed just before. */
  expect(co2dta_check(bothWays, &result) == 1, "status is not 1", bothWays);
  expectText(co2dta_check_framing(result), "", bothWays);
  expectText(co2dta_check_fix(result), "", bothWays);
  co2dta_check_free(result);
}

/* Status 2 means that the file could not be examined, as opposed to 1 for a file that will not
   load. A result is still handed out: its verdict gives the reason, its code is 0, and it must be
   freed. */
static void checkCannotLook(const char* path) {
  co2dta_check_result* result = NULL;
  expect(co2dta_check(path, &result) == 2, "status is not 2", path);
  expect(strstr(co2dta_check_verdict(result), "No such file or directory") != NULL, "not why", path);
  expect(co2dta_check_code(result) == 0, "a failure code", path);
  co2dta_check_free(result);

  expect(co2dta_check(NULL, &result) == 2, "status is not 2", "a NULL path");
  expectText(co2dta_check_verdict(result), "co2dta_check: the path is NULL", "a NULL path");
  co2dta_check_free(result);
  /* With no place for a result the status alone comes back, and there is nothing to free. */
  expect(co2dta_check(path, NULL) == 2, "status is not 2", "a NULL result");
  expectText(co2dta_check_fix(NULL), "", "a NULL result");
  expect(co2dta_check_record(NULL) == 0, "a record", "a NULL result");
  co2dta_check_free(NULL);
}

int main(int argc, char** argv) {
  /* Six files plus the program's name. A wrong count exits with 2, which keeps it apart from the 1
     of a failed check. */
  if (argc != 7) {
    fputs("usage: c_check_test SAMPLE SHORT_FILE BIG_ENDIAN_FILE MISSING_FILE BIG_ENDIAN_RAW BOTH_WAYS_RAW\n", stderr);
    return 2;
  }
  checkGood(argv[1]);
  checkShort(argv[2]);
  checkBigEndian(argv[3]);
  checkCannotLook(argv[4]);
  checkRaw(argv[5], argv[6]);
  return mismatches == 0 ? 0 : 1;
}
