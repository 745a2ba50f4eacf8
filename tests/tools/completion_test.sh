#!/usr/bin/env bash
# co2dat's bash completion, sourced into bash as bash-completion sources it
# and asked what it completes: commands, options, option values, table names
# and files. Run as: completion_test.sh CO2DAT COMPLETION_SCRIPT COMMAND_NAMES,
# the last printing the names of co2dat's commands from the list co2dat has.
set -o pipefail
co2dat=$1
script=$2
commands=$({ "$3" && echo help; } | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//') || exit 1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch co2.dat cut.dat 'TabC[1].svg'
mkdir bin
ln -s "$co2dat" bin/co2dat
PATH=$scratch/bin:$PATH
# shellcheck source=/dev/null
source "$script" || exit 1
[ "$(complete -p co2dat)" = "complete -F _co2dat co2dat" ] || { echo "co2dat has no completion: $(complete -p co2dat 2>&1)"; exit 1; }

failures=0
# Completes the words, the last being completed, and compares the sorted answer.
expect() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _co2dat
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$expected" ]; then
    echo "completing [$*]: got [$got], expected [$expected]"
    failures=$((failures + 1))
  fi
}

tables_c='TabC TabC[1] TabC[2] TabC[3] TabC[4] TabC[5] TabC[6]'
framings='8-byte native negative raw swapped swapped-8-byte'
expect "$commands" co2dat ''
expect 'check' co2dat ch
expect 'diff dump' co2dat d
expect '' co2dat bogus-command-prefix
expect '--help --version' co2dat --
expect 'check' co2dat help ch
expect '' co2dat help check ''
expect '--json' co2dat check --js
expect 'json jsonl junit' co2dat check runs --format j
expect 'json jsonl junit' co2dat diff a b --format j
expect '' co2dat check runs -j ''
expect '--manifest' co2dat check --man
expect '--format --framing' co2dat dump co2.dat --f
expect '--format --framing --help --table --textconv' co2dat dump --
expect '--framing --framing-a --framing-b' co2dat diff a b --framing
expect "$tables_c" co2dat dump --table TabC
expect 'TabC[1] TabC[2] TabC[3] TabC[4] TabC[5] TabC[6]' co2dat plot co2.dat --table 'TabC['
expect 'TabA TabA1 TabA2' co2dat dump --table TabA
expect "8-byte auto native negative raw swapped swapped-8-byte" co2dat convert co2.dat --from ''
expect "$framings" co2dat convert co2.dat --to ''
expect 'swapped swapped-8-byte' co2dat convert co2.dat --to = sw
expect 'swapped swapped-8-byte' co2dat records --framing sw
expect 'csv json text' co2dat dump --format ''
expect 'linear log symlog' co2dat plot --scale ''
expect 'bits decimal' co2dat write tables.txt --prefer ''
expect '--prefer' co2dat write tables.txt --pr
expect 'co2.dat cut.dat' co2dat records c
expect 'co2.dat cut.dat' co2dat convert co2.dat -o c
expect 'co2.dat cut.dat' co2dat plot co2.dat --diff c
expect 'TabC[1].svg' co2dat plot co2.dat --table TabA1 -o T
expect '' co2dat diff co2.dat --abs ''
expect '' co2dat diff co2.dat --ulp 1
expect '' co2dat diff co2.dat --max-listed ''
expect '--max-listed' co2dat diff a b --max
expect '--statistics' co2dat diff a b --stat
[ "$failures" -eq 0 ] || exit 1
echo "completion: every case completed as expected"
