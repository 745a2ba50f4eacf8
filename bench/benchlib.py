"""What every benchmark in bench/ shares: one form of a result row, one wall-time
clock and one instruction count.

A row is a line of a Markdown table,

    | work | measured | floor | ratio | goal | met |

the ratio measured / floor and the verdict from the goal: "<= 1.3" or ">= 0.8"
bound the ratio, "<= floor + 2" the difference; a row without a floor or a
goal says "-" there. bench/run-all gathers every such row of every script into
its summary. From Python: `import benchlib` (bench/lib.sh puts bench/ on
PYTHONPATH); from the shell: the functions of bench/lib.sh, or

    benchlib.py header
    benchlib.py row WORK MEASURED UNIT FLOOR_NAME FLOOR GOAL
    benchlib.py paired RUNS CMD... ::: CMD... [::: CMD...]   the medians in seconds, on one line
    benchlib.py instructions CMD...
    benchlib.py peak RUNS CMD...                              the largest peak resident KiB
"""

import os
import re
import statistics
import subprocess
import sys
import time

HEADER = "| work | measured | floor | ratio | goal | |\n|---|---:|---|---:|---|---|"

# Exit statuses that are an answer rather than a failure: diff's and report's
# "the files differ", check's "does not load".
ANSWERS = (0, 1)


def header():
    print(HEADER)


def number(value):
    """A figure as printed: whole numbers with separators, others to four digits."""
    if isinstance(value, str):
        value = float(value) if re.search(r"[.eE]", value) else int(value)
    if isinstance(value, int) or abs(value) >= 1000:
        return f"{round(value):,}"
    return f"{value:.4g}"


def figure(value, unit):
    """A figure with its unit; seconds are shown in s, ms or us as fits."""
    if value is None or value == "":
        return "-"
    if unit == "s":
        seconds = float(value)
        if seconds >= 1:
            return f"{seconds:.3g} s" if seconds < 100 else f"{seconds:.0f} s"
        if seconds >= 1e-3:
            return f"{seconds * 1e3:.3g} ms"
        return f"{seconds * 1e6:.3g} us"
    return f"{number(value)} {unit}".rstrip()


def ratio_text(ratio):
    if ratio >= 100:
        return f"{ratio:.0f}"
    return f"{ratio:.3f}" if ratio < 10 else f"{ratio:.1f}"


def verdict(measured, floor, goal):
    """"met", "missed", or "-" for no goal."""
    goal = goal.strip()
    if not goal or goal == "-":
        return "-"
    bound = re.fullmatch(r"(<=|>=|<|>)\s*floor\s*\+\s*([0-9.]+)", goal)
    if bound:
        value, limit = measured - floor, float(bound[2])
    else:
        bound = re.fullmatch(r"(<=|>=|<|>)\s*([0-9.]+)", goal)
        if not bound:
            raise ValueError(f"a goal is '<= X', '>= X' or '<= floor + N', not '{goal}'")
        value, limit = measured / floor, float(bound[2])
    met = {"<=": value <= limit, ">=": value >= limit, "<": value < limit, ">": value > limit}[bound[1]]
    return "met" if met else "missed"


def row(work, measured, floor_name="", floor=None, goal="", unit=""):
    """Prints one row; floor None (or "") for a figure without a floor."""
    if isinstance(measured, str):
        measured = float(measured)
    if floor in ("", "-"):
        floor = None
    if isinstance(floor, str):
        floor = float(floor)
    difference = "floor" in goal
    if floor is None or floor == 0 and not difference:
        floor_cell = f"{floor_name}, below the clock" if floor == 0 else (floor_name or "-")
        cells = [work, figure(measured, unit), floor_cell, "-", goal or "-", "-"]
    else:
        floor_cell = f"{floor_name}, {figure(floor, unit)}" if floor_name else figure(floor, unit)
        cells = [work, figure(measured, unit), floor_cell, ratio_text(measured / floor) if floor else "-",
                 goal or "-", verdict(measured, floor, goal)]
    print("| " + " | ".join(str(c).replace("|", "\\|") for c in cells) + " |", flush=True)


def _run(argv, answers):
    result = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if result.returncode not in answers:
        sys.exit(f"benchlib: {' '.join(argv)} ended with status {result.returncode}")


def paired(commands, runs, answers=ANSWERS):
    """The median wall time in seconds of each command, over `runs` rounds that
    each run every command once, the order reversed every other round so that
    none always follows another."""
    times = [[] for _ in commands]
    order = list(range(len(commands)))
    for round_ in range(runs):
        for k in order if round_ % 2 == 0 else reversed(order):
            start = time.perf_counter_ns()
            _run(commands[k], answers)
            times[k].append((time.perf_counter_ns() - start) / 1e9)
    return [statistics.median(t) for t in times]


def instructions(argv):
    """Instructions of one run of the whole process (callgrind)."""
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + list(argv),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode not in ANSWERS:
        sys.exit(f"benchlib: {' '.join(argv)} ended with status {result.returncode} under callgrind:\n"
                 + result.stderr)
    return int(re.search(r"Collected : *(\d+)", result.stderr)[1])


def peak_kib(argv, runs=5):
    """The largest peak resident size in KiB over `runs` runs (GNU time)."""
    peaks = []
    for _ in range(runs):
        result = subprocess.run(["/usr/bin/time", "-f", "%M"] + list(argv), stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True)
        if result.returncode not in ANSWERS:
            sys.exit(f"benchlib: {' '.join(argv)} ended with status {result.returncode}")
        peaks.append(int(result.stderr.strip().splitlines()[-1]))
    return max(peaks)


def _split(words, separator=":::"):
    commands = [[]]
    for word in words:
        if word == separator:
            commands.append([])
        else:
            commands[-1].append(word)
    return commands


def main(argv):
    verb, rest = argv[0], argv[1:]
    if verb == "header":
        header()
    elif verb == "row":
        work, measured, unit, floor_name, floor, goal = rest
        row(work, measured, floor_name, floor, goal, unit)
    elif verb == "paired":
        print(" ".join(f"{median:.9f}" for median in paired(_split(rest[1:]), int(rest[0]))))
    elif verb == "instructions":
        print(instructions(rest))
    elif verb == "peak":
        print(peak_kib(rest[1:], int(rest[0])))
    else:
        sys.exit(f"benchlib: unknown verb {verb}")


if __name__ == "__main__":
    main(sys.argv[1:])
