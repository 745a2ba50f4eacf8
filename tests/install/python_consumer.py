"""A Python session of the wider suite: imports co2dta from the installed
prefix, checks every TabC value of the sample (TabC[k](i, j) is
10000 * (8 + k) + (i - 1) * 39 + j) and what a short and a missing file
raise, and prints a few lines of what it saw.

usage: python3 python_consumer.py PREFIX SAMPLE SHORT_FILE MISSING_FILE
"""

import pathlib
import sys

import numpy

import co2dta

prefix, sample, short_file, missing_file = sys.argv[1:]
problems = []


def check(holds, what):
    """Notes a check that does not hold."""
    if not holds:
        problems.append(what)


check(pathlib.Path(co2dta.__file__).resolve().is_relative_to(pathlib.Path(prefix).resolve()),
      f"co2dta comes from {co2dta.__file__}, not from {prefix}")

tables = co2dta.load(sample)
k, i, j = numpy.meshgrid(numpy.arange(1, 7), numpy.arange(1, 40), numpy.arange(1, 40), indexing="ij")
check(numpy.array_equal(tables["TabC"], 10000 * (8 + k) + (i - 1) * 39 + j), "TabC is not where it belongs")
check(tables["TabC[1]"][1, 0] == 90040, "TabC[1](2, 1) is not 90040")
print(f"{sample}: TabC[1][1, 0] = {tables['TabC[1]'][1, 0]}, tables['TabC'].shape = {tables['TabC'].shape}")

for path, kind, code, record, line in ((short_file, co2dta.LoadError, 217, 26, 103),
                                       (missing_file, FileNotFoundError, 209, 0, 58)):
    try:
        co2dta.load(path)
        check(False, f"{path} loads")
    except co2dta.LoadError as error:
        check(isinstance(error, kind), f"{path}: {type(error).__name__} is not a {kind.__name__}")
        check((error.code, error.record, error.line) == (code, record, line),
              f"{path}: code {error.code}, record {error.record}, line {error.line}")
        print(f"{path}: {type(error).__name__}: code {error.code}, record {error.record}, line {error.line}: "
              f"{error.headline}")

if problems:
    sys.exit("python_consumer: " + "; ".join(problems))
print("python_consumer: every check passed")
