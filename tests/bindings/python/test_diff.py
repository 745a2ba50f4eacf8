"""co2dta.diff against co2dat diff --format json: the same document for a pair
alike, a pair that differs and a pair of which one file does not load, under
the same rules; the same message, as an exception, for a file or a rule that
co2dat diff refuses.

CO2DAT names the co2dat program, CO2DTA_SAMPLE the sample and
CO2DTA_BINDING_FILES the directory of files the project's writer made.
"""

import json
import math
import os
import pathlib
import struct
import subprocess
import tempfile
import unittest

import co2dta

SAMPLE = pathlib.Path(os.environ["CO2DTA_SAMPLE"])
SHORT = pathlib.Path(os.environ["CO2DTA_BINDING_FILES"]) / "short.dat"
BIG_ENDIAN = pathlib.Path(os.environ["CO2DTA_BINDING_FILES"]) / "big-endian.dat"
CO2DAT = os.environ.get("CO2DAT")


def changed(data, changes):
    """The sample's bytes with the 32-bit float at each byte offset set to its value."""
    data = bytearray(data)
    for offset, value in changes.items():
        data[offset:offset + 4] = struct.pack("<f", value)
    return bytes(data)


@unittest.skipUnless(CO2DAT, "CO2DAT names no co2dat program")
class DiffTest(unittest.TestCase):
    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.dir = pathlib.Path(directory.name)
        self.copy = self.dir / "copy.dat"
        self.copy.write_bytes(SAMPLE.read_bytes())
        # Record 1's values begin at byte 4, record 3's (TabB[1]) at 4 + 39*4 + 8 + 4.
        b1 = 4 + 39 * 4 + 8 + 39 * 4 + 8
        self.differing = self.dir / "differing.dat"
        self.differing.write_bytes(changed(SAMPLE.read_bytes(), {
            4: 10001.5, 8: -10002.0, 12: 0.0, 16: math.nan, b1: 30001.001, b1 + 4: 30002.0001,
        }))
        self.rules = self.dir / "rules.toml"
        self.rules.write_text('["TabB[*]"]\nrel = 1e-6\n\n[TabA1]\nallow = "5%"\n')

    def co2dat(self, *args):
        return subprocess.run([CO2DAT, "diff", *map(str, args)], capture_output=True, check=False)

    def test_the_document_is_the_one_diff_format_json_prints(self):
        rules = [
            ({}, []),
            ({"statistics": True, "max_listed": (2, 3), "suggest": True, "distribution": True},
             ["--statistics", "--max-listed", "2,3", "--suggest", "--distribution"]),
            ({"abs": 0.5, "rel": 1e-7, "ulp": 3, "nan_payload": "ignore", "allow": 1, "all": True},
             ["--abs", "0.5", "--rel", "1e-07", "--ulp", "3", "--nan-payload", "ignore", "--allow", "1", "--all"]),
            ({"tolerances": self.rules, "values_only": True}, ["--tolerances", self.rules, "--values-only"]),
        ]
        pairs = {"alike": (SAMPLE, self.copy), "differing": (SAMPLE, self.differing), "failing": (SAMPLE, SHORT)}
        for name, (a, b) in pairs.items():
            for keywords, options in rules:
                with self.subTest(name, options=options):
                    run = self.co2dat("--format", "json", a, b, *options)
                    self.assertIn(run.returncode, (0, 1), run.stderr)
                    document = co2dta.diff(a, b, **keywords)
                    self.assertEqual(document, json.loads(run.stdout))
                    self.assertEqual(document["differences"], run.returncode == 1)
        self.assertFalse(co2dta.diff(SAMPLE, self.copy)["differences"])
        failing = co2dta.diff(SAMPLE, SHORT)
        self.assertEqual(failing["file_differences"][-1]["kind"], "load")
        self.assertIsNone(failing["tables"])

    def test_framings_are_taken_as_diff_takes_them(self):
        for keywords, options in [({"framing_b": "swapped"}, ["--framing-b", "swapped"]),
                                  ({"framing": "auto"}, ["--framing", "auto"]),
                                  ({}, [])]:
            with self.subTest(options=options):
                run = self.co2dat("--format", "json", SAMPLE, BIG_ENDIAN, *options)
                self.assertEqual(co2dta.diff(SAMPLE, BIG_ENDIAN, **keywords), json.loads(run.stdout))

    def test_what_diff_refuses_raises_with_its_message(self):
        bad_rule = self.dir / "bad.toml"
        bad_rule.write_text("[TabA1]\nabs = -1\n")
        unknown = self.dir / "unknown.toml"
        unknown.write_text("[TabQ]\nabs = 1\n")
        cases = [
            ({"tolerances": bad_rule}, ["--tolerances", bad_rule], co2dta.RuleError, SAMPLE),
            ({"tolerances": unknown}, ["--tolerances", unknown], co2dta.RuleError, SAMPLE),
            ({"tolerances": self.dir / "absent.toml"}, ["--tolerances", self.dir / "absent.toml"],
             FileNotFoundError, SAMPLE),
            ({}, [], FileNotFoundError, self.dir / "absent.dat"),
            ({}, [], ValueError, self.dir),
        ]
        for keywords, options, error, b in cases:
            with self.subTest(options=options, b=b.name):
                run = self.co2dat(self.copy, b, *options)
                self.assertEqual(run.returncode, 2)
                with self.assertRaises(error) as caught:
                    co2dta.diff(self.copy, b, **keywords)
                said = run.stderr.decode().splitlines()[-1].removeprefix("co2dat diff: ")
                self.assertIn(said, str(caught.exception))
        with self.assertRaises(co2dta.RuleError) as caught:
            co2dta.diff(self.dir / "absent.dat", SAMPLE, tolerances=bad_rule)
        self.assertEqual(str(caught.exception), f"{bad_rule}:2: abs of TabA1 must be a finite number, zero or more, not -1")

    def test_bad_keyword_values_are_refused_before_any_file_is_read(self):
        absent = self.dir / "absent.dat"
        rule = co2dta.RuleError
        cases = [({"abs": -1.0}, rule, "abs must be"), ({"rel": math.inf}, rule, "rel must be"),
                 ({"abs": "1"}, TypeError, "abs must be"), ({"ulp": 1.5}, TypeError, "ulp must be"),
                 ({"ulp": -1}, rule, "ulp must be"), ({"allow": "5x"}, rule, "not '5x'"),
                 ({"allow": True}, TypeError, "allow must be"), ({"nan_payload": "drop"}, rule, "'drop'"),
                 ({"framing": "little"}, ValueError, "no framing 'little'"),
                 ({"framing_a": "big-endian,3"}, ValueError, "no framing 'big-endian,3'"),
                 ({"max_listed": -1}, rule, "max_listed must be"),
                 ({"max_listed": (1, 2, 3)}, TypeError, "max_listed must be")]
        for keywords, error, said in cases:
            with self.subTest(keywords):
                with self.assertRaises(error) as caught:
                    co2dta.diff(SAMPLE, absent, **keywords)
                self.assertIn(said, str(caught.exception))


@unittest.skipUnless(CO2DAT, "CO2DAT names no co2dat program")
class TreePairsTest(unittest.TestCase):
    def test_pairs_and_documents_are_those_of_a_tree_diff(self):
        with tempfile.TemporaryDirectory() as scratch:
            root = pathlib.Path(scratch)
            data = SAMPLE.read_bytes()
            files = {
                "A/same.dat": data, "B/same.dat": data,
                "A/deep/er/x.dat": data, "B/deep/er/x.dat": changed(data, {4: -1.0}),
                "A/deep/only-a.dat": data, "B/deep-b/only-b.dat": data,
                "A/short.dat": data, "B/short.dat": SHORT.read_bytes(),
                "A/notes.txt": b"not compared", "B/notes.txt": b"under --name '*.dat'",
            }
            for name, content in files.items():
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_bytes(content)
            a, b = str(root / "A"), str(root / "B")
            for name, options in ((None, []), ("*.dat", ["--name", "*.dat"])):
                with self.subTest(name=name):
                    run = subprocess.run([CO2DAT, "diff", "--format", "jsonl", *options, a, b],
                                         capture_output=True, check=False)
                    entries = [json.loads(line) for line in run.stdout.splitlines()[:-1]]
                    pairs = co2dta.tree_pairs(a, b, name=name)
                    self.assertEqual(len(pairs), 6 if name is None else 5)
                    self.assertEqual([relative for relative, *_ in pairs], [entry["path"] for entry in entries])
                    for (relative, file_a, file_b, error), entry in zip(pairs, entries):
                        self.assertIsNone(error)
                        self.assertEqual(file_a is None or file_b is None, entry["outcome"].startswith("only in"))
                        if file_a and file_b:
                            self.assertEqual(co2dta.diff(file_a, file_b), entry["diff"])
        with self.assertRaises(NotADirectoryError):
            co2dta.tree_pairs(SAMPLE, SAMPLE)


if __name__ == "__main__":
    unittest.main()
