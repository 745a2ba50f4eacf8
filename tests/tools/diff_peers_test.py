"""co2dat diff's statistics and counts against numpy and against the comparers
people already use, on pairs generated here: CDO's diffn on the two files as
co2dat export writes them, numdiff on the two as co2dat dump prints them.

Where the peers' rules coincide with diff's, the test holds them to the same
numbers; where they differ it says so and tests the difference:

- CDO counts a value as differing when |a - b| > 0, diff when the bits
  differ: the same but for -0 against +0 and NaNs, which the pairs here leave
  out (a NaN is a value to diff and no missing value to CDO, as export masks
  none).
- CDO's Z flag is set by any pair with a zero on either side, a zero on both
  included; diff counts the zeros on one side only, as a pair of zeros is no
  difference.
- CDO's largest relative difference |a - b| / max(|a|, |b|) leaves out the pairs
  of opposite signs and those with a zero; diff's takes every pair of numbers,
  so the two agree on a table without either.
- numdiff holds two numbers equal when |a - b| <= its -a OR its relative
  error <= its -r, and divides by min(|a|, |b|); diff holds them equal when
  |a - b| <= abs + rel * max(|a|, |b|). The two coincide under an absolute
  tolerance alone, which is how they are compared here. numdiff also reads the
  decimal text of dump, diff the floats: the tolerance is put in a wide gap
  between the differences, where half a ULP cannot move a value across it.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy

CO2DAT = os.environ["CO2DAT"]
SAMPLE = os.environ["CO2DTA_SAMPLE"]
SKIPPED = 77


def run(*arguments, expected=(0, 1)):
    done = subprocess.run(arguments, capture_output=True, text=True, timeout=300, check=False)
    assert done.returncode in expected, (arguments, done.returncode, done.stderr)
    return done.stdout


def table_of(element):
    return element.split("(")[0]


def sample_elements():
    """dump's element names of every table, in dump's order."""
    return [line.split(" ")[0] for line in run(CO2DAT, "dump", SAMPLE, expected=(0,)).splitlines()]


ELEMENTS = sample_elements()
TABLES = list(dict.fromkeys(table_of(element) for element in ELEMENTS))


def write_tables(directory, name, tables):
    """A file made through co2dat write from {table: float32 values in dump's order}."""
    text = os.path.join(directory, name + ".txt")
    offsets = dict.fromkeys(TABLES, 0)
    with open(text, "w", encoding="ascii") as out:
        for element in ELEMENTS:
            table = table_of(element)
            value = tables[table][offsets[table]]
            offsets[table] += 1
            out.write("%s 0x%08x\n" % (element, int(numpy.float32(value).view(numpy.uint32))))
    path = os.path.join(directory, name + ".dat")
    run(CO2DAT, "write", text, "-o", path, expected=(0,))
    return path


def generated_pair(seed, special=False):
    """Tables A and B: some the same, some with noise of both signs, some with
    signs flipped or zeros put in on one side or both, one on a large offset;
    with special, NaNs and infinities too."""
    rng = numpy.random.default_rng(seed)
    sizes = {table: sum(table_of(e) == table for e in ELEMENTS) for table in TABLES}
    a, b = {}, {}
    for n, table in enumerate(TABLES):
        size = sizes[table]
        values = (rng.standard_normal(size) * 10.0 ** rng.integers(-3, 6)).astype(numpy.float32)
        changed = values.copy()
        kind = n % 6
        if kind == 1:
            changed = (values * (1 + rng.standard_normal(size) * 1e-4)).astype(numpy.float32)
        elif kind == 2:
            flip = rng.random(size) < 0.1
            changed[flip] = -changed[flip]
        elif kind == 3:
            values[:5] = 0
            changed[:5] = 0
            changed[5:9] = 0
            values[9:12] = 0
        elif kind == 4:
            values = (1.0e6 + rng.random(size) * 8).astype(numpy.float32)
            changed = (values + rng.integers(-3, 4, size)).astype(numpy.float32)
        elif kind == 5:
            values[:3] = 0
            changed[:3] = 0
            changed[3:] += numpy.float32(1)
        if special and kind in (1, 2):
            values[0] = numpy.nan
            changed[1] = numpy.inf
            changed[2] = -numpy.inf
            values[2] = -numpy.inf
        a[table], b[table] = values, changed
    return a, b


def diff_json(a_path, b_path, *options):
    return json.loads(run(CO2DAT, "diff", a_path, b_path, "--format", "json", *options))


def moments(values):
    finite = values[numpy.isfinite(values)]
    if finite.size == 0:
        return finite.size, values.size, None, None, None, None
    return (finite.size, values.size - finite.size, finite.min(), finite.max(), finite.mean(), finite.std())


class Peers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="co2dat-peers-")
        cls.directory = cls.scratch.name

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def pair(self, name, seed, special=False):
        a, b = generated_pair(seed, special)
        return a, b, write_tables(self.directory, name + "-a", a), write_tables(self.directory, name + "-b", b)

    def test_statistics_and_counts_agree_with_numpy(self):
        for special in (False, True):
            with self.subTest(special=special):
                a, b, a_path, b_path = self.pair("numpy-%s" % special, 31, special)
                document = diff_json(a_path, b_path, "--statistics")
                listed = {entry["table"]: entry for entry in document["differing_tables"]}
                self.assertEqual(set(listed), {t for t in TABLES if a[t].tobytes() != b[t].tobytes()})
                for table, entry in listed.items():
                    x, y = a[table].astype(numpy.float64), b[table].astype(numpy.float64)
                    both = numpy.isfinite(x) & numpy.isfinite(y)
                    with numpy.errstate(invalid="ignore"):
                        difference = numpy.where(both, x - y, numpy.inf)
                    for side, values in (("a", x), ("b", y), ("difference", difference)):
                        got = entry["statistics"][side]
                        count, not_finite, low, high, mean, std = moments(values)
                        self.assertEqual((got["count"], got["not_finite"]), (count, not_finite), (table, side))
                        self.assertEqual((got["min"], got["max"]), (low, high), (table, side))
                        # numpy sums pairwise, diff with compensation: both within a few ULPs of the exact sum.
                        self.assertAlmostEqual(got["mean"], mean, delta=1e-13 * max(abs(mean), abs(high), 1e-300))
                        self.assertAlmostEqual(got["std"], std, delta=1e-11 * max(std, 1e-300) + 1e-13 * abs(mean))
                    with numpy.errstate(invalid="ignore"):
                        signs = numpy.sum(((x < 0) & (y > 0)) | ((x > 0) & (y < 0)))
                    self.assertEqual(entry["sign_changes"], signs, table)
                    self.assertEqual(entry["zeros_one_side"], {"a": int(numpy.sum((x == 0) & (y != 0))),
                                                               "b": int(numpy.sum((x != 0) & (y == 0)))}, table)

    def test_a_large_offset_costs_no_digits(self):
        # Around 1e6 with a spread of a few units: the sum of squares less the
        # square of the sum would keep next to nothing of the spread.
        a, b, a_path, b_path = self.pair("offset", 5)
        document = diff_json(a_path, b_path, "--statistics")
        table = TABLES[4]
        entry = next(e for e in document["differing_tables"] if e["table"] == table)
        self.assertAlmostEqual(entry["statistics"]["a"]["std"], a[table].astype(numpy.float64).std(), delta=1e-9)

    def test_cdo_diffn_flags_and_largest_differences(self):
        if shutil.which("cdo") is None:
            self.skipTest("cdo is not installed (bash scripts/setup-deps)")
        a, b, a_path, b_path = self.pair("cdo", 17)
        for path in (a_path, b_path):
            run(CO2DAT, "export", path, "-o", path + ".nc", expected=(0,))
        out = run("cdo", "diffn", a_path + ".nc", b_path + ".nc")
        fields = {}
        for line in out.splitlines():
            match = re.match(r"\s*\d+ : \S+ \S+\s+(\d+)\s+(\d+)\s+\d+\s+(\d+) : ([TF]) ([TF])\s+(\S+)\s+(\S+) : (\w+)",
                             line)
            if match:
                level, size, count, sign, zero, absolute, relative, name = match.groups()
                table = name if name in TABLES else "%s[%s]" % (name, level)
                fields[table] = (int(size), int(count), sign == "T", zero == "T", float(absolute), float(relative))
        document = diff_json(a_path, b_path)
        ours = {entry["table"]: entry for entry in document["differing_tables"]}
        self.assertEqual(set(fields), set(ours))
        for table, (size, count, sign, zero, absolute, relative) in fields.items():
            with self.subTest(table=table):
                entry = ours[table]
                x, y = a[table].astype(numpy.float64), b[table].astype(numpy.float64)
                self.assertEqual((size, count), (entry["size"], entry["differing"]))
                self.assertEqual(sign, entry["sign_changes"] > 0)
                # CDO's Z: a zero on either side; diff's counts: on one side only.
                self.assertEqual(zero, bool(numpy.any((x == 0) | (y == 0))))
                one_sided = entry["zeros_one_side"]["a"] + entry["zeros_one_side"]["b"]
                self.assertEqual(one_sided, int(numpy.sum((x == 0) != (y == 0))))
                numbers = entry["numbers"]
                self.assertAlmostEqual(absolute, numbers["largest_absolute"]["difference"],
                                       delta=1e-4 * absolute)
                if not sign and not zero:
                    self.assertAlmostEqual(relative, numbers["largest_relative"]["difference"],
                                           delta=1e-4 * relative + 1e-9)
        # A table whose zeros all lie on both sides is flagged by CDO and counted by none of diff's.
        both = [t for t in fields if fields[t][3] and ours[t]["zeros_one_side"] == {"a": 0, "b": 0}]
        self.assertTrue(both)

    def test_numdiff_counts_and_largest_difference_under_an_absolute_tolerance(self):
        if shutil.which("numdiff") is None:
            self.skipTest("numdiff is not installed (bash scripts/setup-deps)")
        a, b, a_path, b_path = self.pair("numdiff", 23)
        differences = numpy.sort(numpy.concatenate(
            [numpy.abs(a[t].astype(numpy.float64) - b[t].astype(numpy.float64)) for t in TABLES]))
        differences = differences[differences > 0]
        middle = differences[differences.size // 4: 3 * differences.size // 4]
        gap = numpy.argmax(numpy.diff(middle) / middle[1:])
        tolerance = "%.17g" % numpy.sqrt(middle[gap] * middle[gap + 1])
        texts = []
        for path in (a_path, b_path):
            texts.append(path + ".txt")
            with open(texts[-1], "w", encoding="ascii") as out:
                out.write(run(CO2DAT, "dump", path, expected=(0,)))
        # Fields 1 and 2 of each line are the element's name and its bits.
        out = run("numdiff", "-q", "-S", "-X", "1:1-2", "-X", "2:1-2", "-a", tolerance, *texts)
        beyond = int(re.search(r"(\d+) numeric comparisons have produced an outcome", out)[1])
        largest = float(re.search(r"Largest absolute error in the set of the major numerical differences:\s*(\S+)",
                                  out)[1])
        document = diff_json(a_path, b_path, "--abs", tolerance)
        self.assertEqual(beyond, sum(entry["differing"] for entry in document["differing_tables"]))
        ours = max(entry["numbers"]["largest_absolute"]["difference"] for entry in document["differing_tables"])
        self.assertAlmostEqual(largest, ours, delta=1e-6 * ours)


if __name__ == "__main__":
    if not os.path.exists(CO2DAT):
        print("skipped: no co2dat at " + CO2DAT)
        sys.exit(SKIPPED)
    unittest.main(verbosity=2)
