#!/bin/bash
# check over a tree stopped by SIGINT: the workers stop, the summary of what
# was decided is printed marked as interrupted, and the process ends by the
# signal (status 130); and its progress line, shown on a terminal only;
# report of trees stopped by SIGTERM, which leaves no folder half made.
# Usage: tree_signal_test.sh CO2DAT SAMPLE
set -euo pipefail
co2dat=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/tree/d1"
for f in $(seq 1 100); do cp "$sample" "$work/tree/d1/f$f.dat"; done
for d in $(seq 2 100); do cp -r "$work/tree/d1" "$work/tree/d$d"; done

# Job control, so that the background job is not started with SIGINT ignored.
set -m
"$co2dat" check -j 1 "$work/tree" > "$work/out" 2> "$work/err" &
pid=$!
# Once the first verdicts are out (standard output is written a buffer at a time).
for _ in $(seq 1 2000); do
  [[ -s $work/out ]] && break
  sleep 0.005
done
kill -INT "$pid"
status=0
wait "$pid" || status=$?
set +m
[[ $status == 130 ]] || fail "status $status, not 130"
last=$(tail -n 1 "$work/out")
[[ $last =~ ^([0-9]+)\ files:\ ([0-9]+)\ load,\ 0\ do\ not\ load,\ 0\ cannot\ be\ read\ \(interrupted:\ the\ files\ after\ these\ not\ checked\)$ ]] ||
  fail "last line: $last"
decided=${BASH_REMATCH[1]}
(( decided > 0 && decided < 10000 && BASH_REMATCH[2] == decided )) ||
  fail "counts in: $last"
lines=$(wc -l < "$work/out")
(( lines == decided + 1 )) || fail "$lines lines for $decided files decided"
[[ ! -s $work/err ]] || fail "standard error: $(cat "$work/err")"

# Progress on a terminal (script gives the command one), not on a pipe nor with --quiet.
if command -v script > /dev/null; then
  script -qec "$co2dat check -j 2 $work/tree" /dev/null > "$work/tty" < /dev/null || true
  grep -q 'checking: [0-9]* of 10000 files' "$work/tty" || fail "no progress on a terminal"
  script -qec "$co2dat check -j 2 --quiet $work/tree" /dev/null > "$work/quiet" < /dev/null || true
  ! grep -q 'checking: ' "$work/quiet" || fail "progress with --quiet"
fi
"$co2dat" check -j 2 "$work/tree" > /dev/null 2> "$work/piped"
[[ ! -s $work/piped ]] || fail "progress on a pipe"

# report of two trees stopped while it writes its pages: the folder it was
# making is removed, an earlier report is left as it was, and the process
# ends by the signal.
mkdir -p "$work/other/d1"
head -c 39000 "$sample" > "$work/cut.dat"
for f in $(seq 1 100); do cp "$work/cut.dat" "$work/other/d1/f$f.dat"; done
"$co2dat" report -q "$work/tree/d1" "$work/other/d1" -o "$work/report" > /dev/null 2>&1 || true
earlier=$(cd "$work/report" && ls -A | sort | sha256sum)
[[ -f $work/report/index.html ]] || fail "no earlier report"
set -m
"$co2dat" report -q -j 1 "$work/tree/d1" "$work/other/d1" -o "$work/report" > /dev/null 2> "$work/err" &
pid=$!
for _ in $(seq 1 2000); do
  compgen -G "$work/.report.*/*.html" > /dev/null && break
  sleep 0.005
done
compgen -G "$work/.report.*/*.html" > /dev/null || fail "report wrote no page beside its folder"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
set +m
[[ $status == 143 ]] || fail "report: status $status, not 143"
! compgen -G "$work/.report.*" > /dev/null || fail "report left its temporary folder"
[[ $(cd "$work/report" && ls -A | sort | sha256sum) == "$earlier" ]] || fail "the earlier report was changed"
echo "ok: $decided of 10000 decided before the signal"
