/* Loading co2.dat files from C (C99 on) and C++, in-process: a load runs the
 * utility's own loader, as co2dta::load does, and hands back the tables or
 * why they did not load. Nothing here ends the process or lets an exception
 * out.
 *
 *   co2dta_tables* tables;
 *   co2dta_failure* failure;
 *   if (co2dta_load("co2.dat", &tables, &failure) == 0) {
 *     const float* c3 = co2dta_table(tables, "TabC[3]");
 *     use(c3[(i - 1) + CO2DTA_NA * (j - 1)]);  (TabC[3](i, j))
 *     co2dta_tables_free(tables);
 *   } else {
 *     fputs(co2dta_failure_report(failure), stderr);
 *     co2dta_failure_free(failure);
 *   }
 *
 * Failure codes are those of the utility's report: below 200 the platform's
 * error number of a failed file operation, 200 to 257 the record layer's own
 * (209: the file does not exist; 217: it ends before the last record the
 * loader reads). Three failures come from this interface itself rather than
 * from the loader; their report is one line of its own and their statement
 * is empty:
 *   EINVAL  a NULL path or tables argument, or a path that ends in a blank
 *           (the loader trims that blank and would open another file);
 *   ENOMEM  memory ran out;
 *   EIO     any other fault of the library, its report naming it.
 * The failure accessors answer 0 or an empty string for a NULL failure.
 * Loads share nothing: any number run at once, from any threads. */
#ifndef CO2DTA_CO2DTA_C_H
#define CO2DTA_CO2DTA_C_H

#include "co2dta/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The dimensions of the tables: vectors of groups A, D, E and the order of
 * the C matrices; vectors of group B; values of one C matrix. */
enum { CO2DTA_NA = 39, CO2DTA_NB = 38, CO2DTA_NASQ = 1521 };

/* The tables of one loaded file. */
typedef struct co2dta_tables co2dta_tables;
/* Why a file did not load. */
typedef struct co2dta_failure co2dta_failure;

/* Loads the file as le_escreve_co2 loads co2.dat: 0 and *tables, or the failure code and *failure (if not NULL). */
CO2DTA_API int co2dta_load(const char* path, co2dta_tables** tables, co2dta_failure** failure);

/* The table named as co2dat dump names it (TabA1, TabB[2], TabC[3], ...), first index fastest, or every
 * table of a group (TabA for TabA1 and TabA2, TabB .. TabE for their six) one after another: table k,
 * then within it the first index fastest, so that TabC gives 6 x 39 x 39 values with TabC[k](i, j) at
 * [(k - 1) * CO2DTA_NASQ + (i - 1) + CO2DTA_NA * (j - 1)]; NULL for a name of neither. */
CO2DTA_API const float* co2dta_table(const co2dta_tables* tables, const char* name);

/* The failure code: below 200 the platform's error number, else the record layer's own code. */
CO2DTA_API int co2dta_failure_code(const co2dta_failure* failure);
/* The failing statement: OPEN, REWIND, unformatted read or CLOSE; empty for the interface's own failures. */
CO2DTA_API const char* co2dta_failure_statement(const co2dta_failure* failure);
/* The record the report names: the one being read, or the records begun; 0 when the file was not connected. */
CO2DTA_API long long co2dta_failure_record(const co2dta_failure* failure);
/* The loader's source line of the failing statement; 0 for the interface's own failures. */
CO2DTA_API int co2dta_failure_line(const co2dta_failure* failure);
/* The whole report exactly as le_escreve_co2 writes it to standard error, lines ending in newlines. */
CO2DTA_API const char* co2dta_failure_report(const co2dta_failure* failure);
/* The report's headline, its last line before the file line, without the newline: FIO-F-217/unformatted read/... */
CO2DTA_API const char* co2dta_failure_headline(const co2dta_failure* failure);

/* What co2dat check finds in a file. */
typedef struct co2dta_check_result co2dta_check_result;

/* Checks the file as co2dat check does, without modifying it and without
 * opening a FIFO: 0 when le_escreve_co2 will load it, 1 when it will not, 2
 * when the file cannot be looked at (or path is NULL). *result (if result is
 * not NULL) gets the findings, which own every string their accessors give;
 * the strings last until co2dta_check_free. The accessors answer 0 or an
 * empty string for a NULL result. */
CO2DTA_API int co2dta_check(const char* path, co2dta_check_result** result);
/* The verdict: "le_escreve_co2 will load this file" or "... will not ..."; for 2, why the file cannot be looked at. */
CO2DTA_API const char* co2dta_check_verdict(const co2dta_check_result* result);
/* The failure code the utility will report (as co2dta_failure_code); 0 when it will load the file. */
CO2DTA_API int co2dta_check_code(const co2dta_check_result* result);
/* The record the utility's report will name; 0 when it will load the file. */
CO2DTA_API long long co2dta_check_record(const co2dta_check_result* result);
/* Why the load will fail, in sentences; empty when it will not fail. */
CO2DTA_API const char* co2dta_check_cause(const co2dta_check_result* result);
/* The utility's report, with the file as co2.dat in its working directory; empty when it will load the file. */
CO2DTA_API const char* co2dta_check_report(const co2dta_check_result* result);
/* The name of another framing the file is likely in (swapped, big-endian,4,negative, ...); empty when none. */
CO2DTA_API const char* co2dta_check_framing(const co2dta_check_result* result);
/* The command line that makes a copy the utility loads, for a file in another framing:
 * co2dat convert FILE -o COPY --from FRAMING; empty when there is none. */
CO2DTA_API const char* co2dta_check_fix(const co2dta_check_result* result);
/* Frees findings that co2dta_check returned; NULL is ignored. */
CO2DTA_API void co2dta_check_free(co2dta_check_result* result);

/* Frees tables that co2dta_load returned; NULL is ignored. */
CO2DTA_API void co2dta_tables_free(co2dta_tables* tables);
/* Frees a failure that co2dta_load returned; NULL is ignored. */
CO2DTA_API void co2dta_failure_free(co2dta_failure* failure);

#ifdef __cplusplus
}
#endif

#endif
