# shellcheck shell=bash
# Sourced by every benchmark script in bench/: one release build for all of
# them, a scratch directory, and the rows, clock and instruction count of
# bench/benchlib.py, so that every script prints its results the same way.
#   source "$(dirname "$0")/lib.sh"
#   bench_build co2dat                 # build/bench/bin/co2dat, release
#   bench_scratch                      # $scratch, removed on exit
#   bench_header
#   bench_row WORK MEASURED UNIT FLOOR_NAME FLOOR GOAL
#   read -r a b < <(bench_paired RUNS cmd args ::: cmd args)    # medians, seconds
#   ir=$(bench_instructions cmd args)
#   kib=$(bench_peak RUNS cmd args)
# The shared settings: BENCH_JOBS (build jobs, 4) and BENCH_RUNS (each script's own default).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
bench_dir=$root/build/bench
export PYTHONPATH=$root/bench${PYTHONPATH:+:$PYTHONPATH}

benchlib() { /usr/bin/python3 "$root/bench/benchlib.py" "$@"; }
bench_header() { benchlib header; }
bench_row() { benchlib row "$@"; }
bench_paired() { benchlib paired "$@"; }
bench_instructions() { benchlib instructions "$@"; }
bench_peak() { benchlib peak "$@"; }

# Builds the targets in release form in build/bench (configured the first time).
bench_build() {
  [ -n "${BENCH_DEPS_CHECKED:-}" ] || bash scripts/setup-deps
  export BENCH_DEPS_CHECKED=1
  cmake -S "$root" -B "$bench_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCO2DTA_BUILD_BENCH=ON \
    -DCO2DTA_BUILD_TOOLS=ON -DCO2DTA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$bench_dir" -j "${BENCH_JOBS:-4}" --target "$@" >"$bench_dir/bench-build.log" 2>&1 || {
    cat "$bench_dir/bench-build.log" >&2
    exit 1
  }
}

bench_scratch() {
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
}
