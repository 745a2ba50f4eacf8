/* A C program of the wider suite: loads files through <co2dta/co2dta_c.h>,
 * checks every table value of the sample (value p of record r is
 * 10000 * r + p) and what a short and a missing file report, and prints a
 * few lines of what it saw. */
#include <co2dta/co2dta_c.h>
#include <stdio.h>
#include <string.h>

static int mismatches = 0;

/* Counts and names a check that does not hold. */
static void expect(int holds, const char* what, const char* about) {
  if (!holds) {
    fprintf(stderr, "c_consumer: %s: %s\n", about, what);
    ++mismatches;
  }
}

/* Checks the table filled from the record, rows x columns, against the sample. */
static int checkTable(const co2dta_tables* tables, const char* name, int record, int rows, int columns) {
  const float* values = co2dta_table(tables, name);
  int i, j;
  expect(values != NULL, "no such table", name);
  if (values == NULL) return 0;
  for (i = 1; i <= rows; ++i) {
    for (j = 1; j <= columns; ++j) {
      /* (i, j) at (i-1) + rows*(j-1); the record lists a matrix's second index fastest. */
      const float expected = (float)(10000 * record + (i - 1) * columns + j);
      expect(values[(i - 1) + rows * (j - 1)] == expected, "a value is not the record's", name);
    }
  }
  return rows * columns;
}

static void checkSample(const char* path) {
  co2dta_tables* tables = NULL;
  co2dta_failure* failure = NULL;
  char name[24];
  int k, checked = 0;
  const int code = co2dta_load(path, &tables, &failure);
  expect(code == 0 && tables != NULL && failure == NULL, "does not load", path);
  if (code != 0) {
    fputs(co2dta_failure_report(failure), stderr);
    co2dta_failure_free(failure);
    return;
  }
  checked += checkTable(tables, "TabA1", 1, CO2DTA_NA, 1);
  checked += checkTable(tables, "TabA2", 2, CO2DTA_NA, 1);
  for (k = 1; k <= 6; ++k) {
    snprintf(name, sizeof name, "TabB[%d]", k);
    checked += checkTable(tables, name, 2 + k, CO2DTA_NB, 1);
    snprintf(name, sizeof name, "TabC[%d]", k);
    checked += checkTable(tables, name, 8 + k, CO2DTA_NA, CO2DTA_NA);
    snprintf(name, sizeof name, "TabD[%d]", k);
    checked += checkTable(tables, name, 14 + k, CO2DTA_NA, 1);
    snprintf(name, sizeof name, "TabE[%d]", k);
    checked += checkTable(tables, name, 20 + k, CO2DTA_NA, 1);
  }
  expect(co2dta_table(tables, "TabF") == NULL && co2dta_table(tables, "TabC[7]") == NULL,
         "a name of no table gives a table", path);
  /* A group: its tables one after another, TabC[6](39, 39) last. */
  expect(co2dta_table(tables, "TabC") == co2dta_table(tables, "TabC[1]") &&
             co2dta_table(tables, "TabC")[6 * CO2DTA_NASQ - 1] == co2dta_table(tables, "TabC[6]")[CO2DTA_NASQ - 1],
         "the group TabC does not give its six matrices in order", path);
  printf("%s: TabA1(1) = %.9g, TabC[1](2,1) = %.9g, TabE[6](39) = %.9g; %d values checked\n", path,
         (double)co2dta_table(tables, "TabA1")[0], (double)co2dta_table(tables, "TabC[1]")[1],
         (double)co2dta_table(tables, "TabE[6]")[CO2DTA_NA - 1], checked);
  co2dta_tables_free(tables);
}

/* Loads a file that must fail and checks what the failure says; the report
 * must be `report` when one is given. */
static void checkFailure(const char* path, int code, const char* statement, long long record, int line,
                         const char* headline, const char* report) {
  co2dta_tables* tables = NULL;
  co2dta_failure* failure = NULL;
  expect(co2dta_load(path, &tables, &failure) == code, "not the failure code expected", path);
  expect(tables == NULL && failure != NULL, "a failing load gives tables or no failure", path);
  expect(co2dta_failure_code(failure) == code, "co2dta_failure_code is not the code returned", path);
  expect(strcmp(co2dta_failure_statement(failure), statement) == 0, "not the statement expected", path);
  expect(co2dta_failure_record(failure) == record, "not the record expected", path);
  expect(co2dta_failure_line(failure) == line, "not the line expected", path);
  expect(strcmp(co2dta_failure_headline(failure), headline) == 0, "not the headline expected", path);
  expect(strncmp(co2dta_failure_report(failure), headline, strlen(headline)) == 0,
         "the report does not open "
         "with the headline",
         path);
  if (report != NULL) {
    expect(strcmp(co2dta_failure_report(failure), report) == 0, "not the report expected", path);
  }
  printf("%s: code %d, %s, record %lld, line %d: %s\n", path, co2dta_failure_code(failure),
         co2dta_failure_statement(failure), co2dta_failure_record(failure), co2dta_failure_line(failure),
         co2dta_failure_headline(failure));
  co2dta_failure_free(failure);
}

int main(int argc, char** argv) {
  char report[1024];
  if (argc != 4) {
    fprintf(stderr, "usage: c_consumer SAMPLE SHORT_FILE MISSING_FILE\n");
    return 2;
  }
  checkSample(argv[1]);
  snprintf(report, sizeof report,
           "FIO-F-217/unformatted read/unit=100/attempt to read past end of file.\n"
           " File name = %s    unformatted, sequential access   record = 26\n"
           " In source file le_escreve_co2, at line number 103\n",
           argv[2]);
  checkFailure(argv[2], 217, "unformatted read", 26, 103,
               "FIO-F-217/unformatted read/unit=100/attempt to read past end of file.", report);
  checkFailure(argv[3], 209, "OPEN", 0, 58, "FIO-F-209/OPEN/unit=100/'OLD' specified for file which does not exist.",
               NULL);
  if (mismatches != 0) {
    fprintf(stderr, "c_consumer: %d checks failed\n", mismatches);
    return 1;
  }
  printf("c_consumer: every check passed\n");
  return 0;
}
