"""Files that are something else (NetCDF, NetCDF-4, co2dat dump's text,
compressed) named for what they are by every command and the Python load;
files of 64-bit values said to look so, and convert --narrow against numpy's
astype(float32).

CO2DAT names the tool and CO2DTA_SAMPLE the sample.
"""

import bz2
import gzip
import json
import lzma
import os
import pathlib
import struct
import subprocess
import tempfile
import unittest

import numpy

import co2dta

SAMPLE = pathlib.Path(os.environ["CO2DTA_SAMPLE"])
CO2DAT = os.environ.get("CO2DAT")


def records_of(data):
    """The payloads of a native record file of single sub-records."""
    payloads, at = [], 0
    while at < len(data):
        (length,) = struct.unpack_from("<I", data, at)
        payloads.append(data[at + 4:at + 4 + length])
        at += 8 + length
    return payloads


def framed(payloads, order="<"):
    return b"".join(struct.pack(order + "I", len(p)) + p + struct.pack(order + "I", len(p)) for p in payloads)


def wide_file(values_of_record, order="<"):
    """A record file of the 64-bit values, one record a list."""
    return framed([numpy.asarray(v, dtype=order + "f8").tobytes() for v in values_of_record], order)


SAMPLE_VALUES = [numpy.frombuffer(p, "<f4") for p in records_of(SAMPLE.read_bytes())]

# name, bytes, the words that name it, the command it points at
FOREIGN = [
    ("classic.nc", b"CDF\x01" + bytes(4) + b"\x00\x00\x00\x0a" + bytes(200), "NetCDF file (classic format)",
     "co2dat write classic.nc -o co2.dat"),
    ("data64.nc", b"CDF\x05" + bytes(300), "NetCDF file (classic format)", "co2dat write data64.nc -o co2.dat"),
    ("tables.h5", b"\x89HDF\r\n\x1a\n" + bytes(500), "NetCDF-4 (HDF5) file", "co2dat write tables.h5 -o co2.dat"),
    ("tables.txt", b"TabA1(1) 0x461c4400 10001\nTabA1(2) 0x461c4800 10002\n", "text of table values",
     "co2dat write tables.txt -o co2.dat"),
    ("co2.dat.gz", gzip.compress(SAMPLE.read_bytes(), mtime=0), "compressed with gzip",
     "gzip -dc co2.dat.gz > co2.dat"),
    ("co2.dat.xz", lzma.compress(SAMPLE.read_bytes()), "compressed with xz", "xz -dc co2.dat.xz > co2.dat"),
    ("co2.dat.bz2", bz2.compress(SAMPLE.read_bytes()), "compressed with bzip2", "bzip2 -dc co2.dat.bz2 > co2.dat"),
    ("co2.dat.zst", b"\x28\xb5\x2f\xfd" + bytes(100), "compressed with zstd", "zstd -dc co2.dat.zst > co2.dat"),
]


class Files(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.dir = pathlib.Path(self.directory.name)

    def tearDown(self):
        self.directory.cleanup()

    def run_tool(self, *arguments):
        return subprocess.run([CO2DAT, *arguments], cwd=self.dir, capture_output=True, text=True, check=False)


class ForeignFiles(Files):
    def test_python_load_names_what_the_file_is(self):
        for name, data, words, command in FOREIGN:
            with self.subTest(name=name):
                (self.dir / name).write_bytes(data)
                for framing in ("native", "auto"):
                    with self.assertRaises(ValueError) as raised:
                        co2dta.load(self.dir / name, framing=framing)
                    self.assertIn(words, str(raised.exception))
                    self.assertIn("not a record file", str(raised.exception))

    def test_the_xarray_engine_claims_none_and_names_what_it_is(self):
        try:
            from co2dta.xarray_backend import Co2dtaBackendEntrypoint
        except ImportError:
            self.skipTest("xarray is not importable")
        engine = Co2dtaBackendEntrypoint()
        self.assertTrue(engine.guess_can_open(SAMPLE))
        for name, data, words, command in FOREIGN:
            with self.subTest(name=name):
                (self.dir / name).write_bytes(data)
                self.assertFalse(engine.guess_can_open(self.dir / name))
                with self.assertRaises(ValueError) as raised:
                    engine.open_dataset(self.dir / name)
                self.assertIn(words, str(raised.exception))

    @unittest.skipUnless(CO2DAT, "CO2DAT names the tool")
    def test_every_command_names_what_the_file_is_before_any_record(self):
        for name, data, words, command in FOREIGN:
            (self.dir / name).write_bytes(data)
            with self.subTest(name=name, command="check"):
                checked = self.run_tool("check", name)
                self.assertEqual(checked.returncode, 1, checked.stderr)
                self.assertIn(words, checked.stdout)
                self.assertIn("\n  " + command + "\n", checked.stdout)
                self.assertNotIn("claims", checked.stdout)
                document = json.loads(self.run_tool("check", "--json", name).stdout)
                self.assertEqual(document["foreign"]["command"], command)
                self.assertIsNone(document["framing"])
                # What the file is named as takes nothing away from what check measures of it.
                self.assertEqual(document["size"], len(data))
                self.assertIsInstance(document["records"], int)
            for arguments in (["dump", name], ["dump", name, "--framing", "auto"], ["records", name],
                              ["records", name, "--framing", "auto"], ["diff", name, str(SAMPLE)],
                              ["diff", str(SAMPLE), name], ["report", name, "-o", "page.html"],
                              ["export", name, "-o", "out.nc"], ["refs", name, "-o", "refs.json"]):
                with self.subTest(name=name, command=arguments):
                    answer = self.run_tool(*arguments)
                    self.assertEqual(answer.returncode, 2, answer.stderr)
                    self.assertIn(words, answer.stderr)
                    self.assertIn("run " + command + " to ", answer.stderr)
                    self.assertEqual(answer.stdout, "")
            with self.subTest(name=name, command="textconv"):
                answer = self.run_tool("dump", "--textconv", name)
                self.assertEqual(answer.returncode, 0)
                self.assertIn(words, answer.stdout)
        self.assertFalse((self.dir / "page.html").exists())

    @unittest.skipUnless(CO2DAT, "CO2DAT names the tool")
    def test_text_that_dump_wrote_points_at_write_which_reads_it(self):
        dumped = self.run_tool("dump", str(SAMPLE))
        (self.dir / "tables.txt").write_text(dumped.stdout)
        checked = self.run_tool("check", "tables.txt")
        self.assertIn("co2dat write tables.txt -o co2.dat", checked.stdout)
        written = self.run_tool("write", "tables.txt", "-o", "co2.dat")
        self.assertEqual(written.returncode, 0, written.stderr)
        self.assertEqual((self.dir / "co2.dat").read_bytes(), SAMPLE.read_bytes())

    @unittest.skipUnless(CO2DAT, "CO2DAT names the tool")
    def test_a_record_whose_length_spells_a_magic_number_is_a_record_file(self):
        # Record 1 claims 0x01464443 bytes, "CDF\x01" as its leading word; the file is sparse.
        length = 0x01464443
        path = self.dir / "long.dat"
        with open(path, "wb") as file:
            file.write(struct.pack("<I", length))
            file.seek(4 + length)
            file.write(struct.pack("<I", length))
        checked = json.loads(self.run_tool("check", "--json", "long.dat").stdout)
        self.assertIsNone(checked["foreign"])
        self.assertEqual(checked["records"], 1)
        listed = self.run_tool("records", "long.dat")
        self.assertEqual(listed.returncode, 0, listed.stderr)


class WideValues(Files):
    @unittest.skipUnless(CO2DAT, "CO2DAT names the tool")
    def test_check_diff_and_report_say_the_values_look_like_64_bit_floats(self):
        (self.dir / "wide.dat").write_bytes(wide_file(SAMPLE_VALUES))
        checked = self.run_tool("check", "wide.dat")
        self.assertEqual(checked.returncode, 0)
        self.assertIn("will load this file", checked.stdout)
        self.assertIn("The values look like 64-bit floats", checked.stdout)
        self.assertIn("\n  co2dat convert wide.dat -o wide-32bit.dat --narrow\n", checked.stdout)
        document = json.loads(self.run_tool("check", "--json", "wide.dat").stdout)
        self.assertEqual(document["wide_values"]["values"], 9900)
        self.assertEqual(document["wide_values"]["implausible"], 0)
        compared = self.run_tool("diff", "wide.dat", str(SAMPLE))
        self.assertIn("A: the values look like 64-bit floats", compared.stdout)
        compared = json.loads(self.run_tool("diff", str(SAMPLE), "wide.dat", "--format", "json").stdout)
        self.assertIsNone(compared["a"]["wide_values"])
        self.assertEqual(compared["b"]["wide_values"]["values"], 9900)
        reported = self.run_tool("report", "wide.dat", "-o", "page.html")
        self.assertEqual(reported.returncode, 0, reported.stderr)
        self.assertIn("look like 64-bit floats", (self.dir / "page.html").read_text())
        # The fix the check names gives the values written.
        fixed = self.run_tool(*document["wide_values"]["command"].split()[1:])
        self.assertEqual(fixed.returncode, 0, fixed.stderr)
        self.assertEqual((self.dir / "wide-32bit.dat").read_bytes(), SAMPLE.read_bytes())

    @unittest.skipUnless(CO2DAT, "CO2DAT names the tool")
    def test_64_bit_values_in_another_framing_are_narrowed_from_it(self):
        (self.dir / "wide.dat").write_bytes(wide_file(SAMPLE_VALUES, ">"))
        document = json.loads(self.run_tool("check", "--json", "wide.dat").stdout)
        self.assertFalse(document["loads"])
        self.assertEqual(document["wide_values"]["command"],
                         "co2dat convert wide.dat -o wide-32bit.dat --narrow --from swapped")
        fixed = self.run_tool(*document["wide_values"]["command"].split()[1:])
        self.assertEqual(fixed.returncode, 0, fixed.stderr)
        self.assertEqual((self.dir / "wide-32bit.dat").read_bytes(), SAMPLE.read_bytes())

    @unittest.skipUnless(CO2DAT, "CO2DAT names the tool")
    def test_files_that_are_not_of_64_bit_values_are_not_said_to_be(self):
        halves = [v[: len(v) // 2] for v in SAMPLE_VALUES]
        cases = {
            "sample.dat": SAMPLE.read_bytes(),
            # twice the size but, read as doubles, the sample's floats give values beyond 1e30
            "surplus.dat": framed([numpy.tile(v, 2).tobytes() for v in SAMPLE_VALUES]),
            "half-sized.dat": wide_file(halves),
            "one-nan.dat": wide_file([numpy.where(numpy.arange(len(v)) == 3, numpy.nan, v) for v in SAMPLE_VALUES]),
        }
        for name, data in cases.items():
            with self.subTest(name=name):
                (self.dir / name).write_bytes(data)
                document = json.loads(self.run_tool("check", "--json", name).stdout)
                self.assertIsNone(document["wide_values"])

    @unittest.skipUnless(CO2DAT, "CO2DAT names the tool")
    def test_narrow_rounds_as_numpy_astype_float32(self):
        generator = numpy.random.default_rng(26)
        values = [generator.normal(0, 1, len(v)) * 10.0 ** generator.integers(-30, 30, len(v)) for v in SAMPLE_VALUES]
        values[0][:6] = [0.0, -0.0, 1.0 + 2.0**-24, 1.0 + 3 * 2.0**-24, 1e-45, 3.4028235e38]
        for order, framing in (("<", "native"), (">", "swapped")):
            with self.subTest(framing=framing):
                (self.dir / "wide.dat").write_bytes(wide_file(values, order))
                narrowed = self.run_tool("convert", "wide.dat", "-o", "narrow.dat", "--narrow", "--from", framing)
                self.assertEqual(narrowed.returncode, 0, narrowed.stderr)
                expected = [numpy.asarray(v).astype(numpy.float32) for v in values]
                written = [numpy.frombuffer(p, "<f4") for p in records_of((self.dir / "narrow.dat").read_bytes())]
                self.assertEqual(len(written), len(expected))
                for got, want in zip(written, expected):
                    numpy.testing.assert_array_equal(got.view("u4"), want.view("u4"))
                changed = sum(int(numpy.count_nonzero(w.astype(numpy.float64) != v)) for w, v in zip(expected, values))
                self.assertIn(f"{changed} of them changed by rounding", narrowed.stdout)

    @unittest.skipUnless(CO2DAT, "CO2DAT names the tool")
    def test_values_beyond_float_range_are_refused_unless_allowed(self):
        values = [numpy.array(v, dtype=numpy.float64) for v in SAMPLE_VALUES]
        values[2][1] = 1e300
        values[5][0] = -3.5e38
        (self.dir / "wide.dat").write_bytes(wide_file(values))
        (self.dir / "narrow.dat").write_bytes(b"kept")
        refused = self.run_tool("convert", "wide.dat", "-o", "narrow.dat", "--narrow")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("value 2 of record 3 of wide.dat is 1.0000000000000001e+300", refused.stderr)
        self.assertIn("--allow-overflow", refused.stderr)
        self.assertEqual((self.dir / "narrow.dat").read_bytes(), b"kept")
        allowed = self.run_tool("convert", "wide.dat", "-o", "narrow.dat", "--narrow", "--allow-overflow")
        self.assertEqual(allowed.returncode, 0, allowed.stderr)
        self.assertIn("2 beyond the range of 32-bit floats made infinities", allowed.stdout)
        written = [numpy.frombuffer(p, "<f4") for p in records_of((self.dir / "narrow.dat").read_bytes())]
        self.assertEqual(written[2][1], numpy.inf)
        self.assertEqual(written[5][0], -numpy.inf)

    @unittest.skipUnless(CO2DAT, "CO2DAT names the tool")
    def test_narrow_refuses_records_of_no_whole_64_bit_values(self):
        refused = self.run_tool("convert", str(SAMPLE), "-o", "narrow.dat", "--narrow")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("not a whole number of 64-bit values", refused.stderr)
        self.assertFalse((self.dir / "narrow.dat").exists())


if __name__ == "__main__":
    unittest.main()
