#!/usr/bin/env bash
# scripts/test-summary on the logs of real ctest runs of a small project whose
# tests pass, fail, skip by status 77, skip as GoogleTest does and are
# disabled: the counts of the closing line and the reasons given for skips.
# Usage: test_summary_test.sh CMAKE CTEST TEST_SUMMARY
cmake=$1
ctest=$2
summary=$(realpath "$3")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}

# A project of the given tests ("NAME COMMAND" lines), built and run by ctest
# into the logs of suite N.
suite() {
  local n=$1 project=$scratch/project$1
  mkdir -p "$project"
  {
    echo 'cmake_minimum_required(VERSION 3.20)'
    echo 'project(toy NONE)'
    echo 'enable_testing()'
    cat
  } >"$project/CMakeLists.txt"
  "$cmake" -S "$project" -B "$project/build" >/dev/null || exit 1
  "$ctest" --test-dir "$project/build" --output-junit "$scratch/logs/suite$n.xml" >"$scratch/logs/suite$n.log" 2>&1
}

mkdir -p "$scratch/logs"
suite 0 <<'CMAKE'
add_test(NAME passes COMMAND true)
add_test(NAME fails COMMAND false)
add_test(NAME skips COMMAND sh -c "echo looking; echo 'skipped: no Fortran compiler (apt-get install gfortran)'; exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME Suite.GoogleSkip COMMAND sh -c "echo '[ RUN      ] Suite.GoogleSkip'; echo 'a_test.cpp:12: Skipped'; echo 'running as root'; echo '[  SKIPPED ] Suite.GoogleSkip (0 ms)'")
set_tests_properties(Suite.GoogleSkip PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME disabled COMMAND true)
set_tests_properties(disabled PROPERTIES DISABLED TRUE)
CMAKE
suite 1 <<'CMAKE'
add_test(NAME one COMMAND true)
add_test(NAME two COMMAND true)
CMAKE
echo 'fuzz loader: 1200 inputs in 60 s, nothing found' >"$scratch/logs/fuzz.log"

output=$(bash "$summary" "$scratch/logs" "First suite" "Second suite")
status=$?
[ "$status" -eq 1 ] || fail "status $status with a failed test"
[ "$(tail -n 1 <<<"$output")" = "4 passed, 1 failed, 3 skipped" ] || fail "closing line: $(tail -n 1 <<<"$output")"
for line in \
  "First suite: skips skipped: no Fortran compiler (apt-get install gfortran)" \
  "First suite: Suite.GoogleSkip skipped: running as root" \
  "First suite: disabled skipped: disabled" \
  "Second suite: 100% tests passed, 0 tests failed out of 2" \
  "fuzz loader: 1200 inputs in 60 s, nothing found"; do
  grep -qxF "$line" <<<"$output" || fail "no line \"$line\" in:"$'\n'"$output"
done

# All passing but no fuzz target ran, and a suite that ended without its line.
: >"$scratch/logs/fuzz.log"
output=$(bash "$summary" "$scratch/logs" "Second suite" 2>&1)
[ $? -eq 1 ] || fail "no fuzz target counted as passing"
output=$(cd "$scratch/logs" && mv suite1.log suite0.log && mv suite1.xml suite0.xml &&
  bash "$summary" "$scratch/logs" "Only suite" 2>&1)
[ "$(tail -n 1 <<<"$output")" = "2 passed, 1 failed, 0 skipped" ] || fail "without fuzz targets: $output"
echo 'no result' >"$scratch/logs/suite0.log"
echo 'fuzz loader: 1200 inputs in 60 s, nothing found' >"$scratch/logs/fuzz.log"
output=$(bash "$summary" "$scratch/logs" "Only suite" 2>&1)
grep -qxF "Only suite: ended without a result" <<<"$output" || fail "a suite without a result: $output"
[ "$(tail -n 1 <<<"$output")" = "1 passed, 1 failed, 0 skipped" ] || fail "a suite without a result: $output"

# The checks of scripts/lint: one each, by its last line; one without its line fails.
printf '%s\n' 'tools/a.cpp:3:1: error: ...' 'check clang-tidy: 78 files, no warnings' >"$scratch/logs/check0.log"
printf '%s\n' '  tools/b.cpp' 'check clang-format: FAILED: 1 of 244 files not as .clang-format has them' >"$scratch/logs/check1.log"
output=$(bash "$summary" "$scratch/logs" "Only suite" 2>&1)
[ $? -eq 1 ] || fail "a failed check counted as passing"
for line in "clang-tidy: 78 files, no warnings" "clang-format: FAILED: 1 of 244 files not as .clang-format has them"; do
  grep -qxF "$line" <<<"$output" || fail "no line \"$line\" in:"$'\n'"$output"
done
[ "$(tail -n 1 <<<"$output")" = "2 passed, 2 failed, 0 skipped" ] || fail "with checks: $output"
echo 'clang-tidy crashed' >"$scratch/logs/check1.log"
output=$(bash "$summary" "$scratch/logs" "Only suite" 2>&1)
grep -qxF "check1: ended without a result" <<<"$output" || fail "a check without a result: $output"
[ "$(tail -n 1 <<<"$output")" = "2 passed, 2 failed, 0 skipped" ] || fail "a check without a result: $output"

[ "$failures" -eq 0 ] || exit 1
echo "test-summary: every case summed as expected"
