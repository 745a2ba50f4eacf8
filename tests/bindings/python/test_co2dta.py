"""The Python package co2dta: the tables it loads and where their values lie,
the errors of a failed load, and writing from tables and from mappings.

CO2DTA_SAMPLE names the sample (value p of record r is 10000 * r + p) and
CO2DTA_BINDING_FILES the directory of files the project's writer made.
"""

import ast
import gc
import hashlib
import json
import os
import pathlib
import pydoc
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy

import co2dta

SAMPLE = pathlib.Path(os.environ["CO2DTA_SAMPLE"])
SHORT = pathlib.Path(os.environ["CO2DTA_BINDING_FILES"]) / "short.dat"
BIG_ENDIAN = pathlib.Path(os.environ["CO2DTA_BINDING_FILES"]) / "big-endian.dat"
GROUPS = ("TabA", "TabB", "TabC", "TabD", "TabE")
SETPRIV = "/usr/bin/setpriv"


def sample_table(name):
    """The table as the sample fills it: (i, j) of the table of record r is value (i-1)*columns + j."""
    record = list(co2dta.TABLE_SHAPES).index(name) + 1
    shape = co2dta.TABLE_SHAPES[name]
    columns = shape[1] if len(shape) > 1 else 1
    i = numpy.arange(1, shape[0] + 1).reshape(-1, 1)
    j = numpy.arange(1, columns + 1).reshape(1, -1)
    return (10000 * record + (i - 1) * columns + j).reshape(shape).astype(numpy.float32)


class Scratch(unittest.TestCase):
    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.dir = pathlib.Path(directory.name)


class LoadTest(Scratch):
    def test_every_value_lies_where_the_table_module_puts_it(self):
        tables = co2dta.load(SAMPLE)
        self.assertEqual(tables["TabC[1]"][1, 0], 90040)  # TabC[1](2, 1)
        self.assertEqual(tables["TabC[3]"][0, 1], 110002)  # TabC[3](1, 2)
        for name, shape in co2dta.TABLE_SHAPES.items():
            with self.subTest(name):
                table = tables[name]
                self.assertEqual(table.dtype, numpy.float32)
                self.assertEqual(table.shape, shape)
                numpy.testing.assert_array_equal(table, sample_table(name))

    def test_groups_are_views_of_their_tables(self):
        tables = co2dta.load(SAMPLE)
        shapes = {"TabA": (2, 39), "TabB": (6, 38), "TabC": (6, 39, 39), "TabD": (6, 39), "TabE": (6, 39)}
        for group in GROUPS:
            with self.subTest(group):
                members = [name for name in tables.names() if name.startswith(group)]
                whole = tables[group]
                self.assertEqual(whole.shape, shapes[group])
                for k, name in enumerate(members):
                    self.assertTrue(numpy.shares_memory(whole[k], tables[name]))
                    numpy.testing.assert_array_equal(whole[k], sample_table(name))

    def test_views_are_read_only_and_keep_their_tables_alive(self):
        tables = co2dta.load(SAMPLE)
        matrix = tables["TabC[1]"]
        group = tables["TabC"]
        self.assertTrue(matrix.flags.f_contiguous)
        with self.assertRaises(ValueError):
            matrix[0, 0] = 1
        with self.assertRaises(ValueError):
            group.setflags(write=True)
        del tables
        gc.collect()
        self.assertEqual(matrix[1, 0], 90040)
        numpy.testing.assert_array_equal(group[5], sample_table("TabC[6]"))

    def test_each_load_has_tables_of_its_own(self):
        first = co2dta.load(SAMPLE)
        negated = {name: -first[name] for name in first}
        co2dta.write(negated, self.dir / "negated.dat")
        second = co2dta.load(self.dir / "negated.dat")
        self.assertEqual(first["TabE[6]"][38], 260039)
        self.assertEqual(second["TabE[6]"][38], -260039)

    def test_names(self):
        tables = co2dta.load(SAMPLE)
        self.assertEqual(len(tables), 26)
        self.assertEqual(tables.names(), list(co2dta.TABLE_SHAPES))
        self.assertEqual(list(tables), tables.names())
        self.assertEqual(tables.names()[:3], ["TabA1", "TabA2", "TabB[1]"])
        self.assertEqual(tables.names()[-1], "TabE[6]")
        self.assertIn("TabC", tables)
        for name in ("TabF", "TabC[7]", "tabc[1]", "TabA1 ", "", 3):
            with self.subTest(name=name):
                self.assertNotIn(name, tables)
        with self.assertRaisesRegex(KeyError, r"no table 'TabC\[7\]' \(TabA1, TabA2, TabB\[1\] \.\. TabB\[6\]"):
            tables["TabC[7]"]

    def test_paths_as_str_bytes_and_path_objects(self):
        for path in (str(SAMPLE), os.fsencode(SAMPLE), SAMPLE):
            with self.subTest(type(path).__name__):
                self.assertEqual(co2dta.load(path)["TabA1"][0], 10001)

    def test_names_the_loader_cannot_take_are_value_errors(self):
        shutil.copy(SAMPLE, self.dir / "co2.dat ")
        with self.assertRaisesRegex(ValueError, "trims the blank that ends the name"):
            co2dta.load(self.dir / "co2.dat ")
        with self.assertRaisesRegex(ValueError, "embedded null byte"):
            co2dta.load(str(SAMPLE) + "\0.dat")


class SourceTest(Scratch):
    def test_the_source_is_the_digest_of_the_bytes_the_load_took(self):
        from co2dta import _co2dta

        for path, framing in ((SAMPLE, "native"), (BIG_ENDIAN, "auto")):
            with self.subTest(path.name):
                copy = self.dir / path.name
                shutil.copyfile(path, copy)
                tables = co2dta._load(copy, framing, digested=True)
                data = copy.read_bytes()
                # Swapped after the load: the source is still of what was loaded, not of what is there now.
                copy.write_bytes(b"\0" * len(data))
                source = _co2dta.source(tables, str(copy))
                digest = hashlib.sha256(data).hexdigest()
                self.assertEqual(source, f"{copy}: {len(data)} bytes, SHA-256 {digest}, framing {tables.framing}")

    def test_tables_not_loaded_from_a_file_have_no_source(self):
        from co2dta import _co2dta

        made = _co2dta.tables_from_mapping({name: sample_table(name) for name in co2dta.TABLE_SHAPES})
        # co2dta.load does not digest the file: only the engine's load gives a source.
        for tables in (made, co2dta.load(SAMPLE)):
            with self.assertRaisesRegex(ValueError, "not loaded from a file"):
                _co2dta.source(tables, "co2.dat")


class FailureTest(Scratch):
    def test_failures_carry_the_utilitys_report(self):
        (self.dir / "empty.dat").write_bytes(b"")
        (self.dir / "directory.dat").mkdir()
        cases = [
            (SHORT, co2dta.LoadError, None, 217, "unformatted read", 26, 103,
             "FIO-F-217/unformatted read/unit=100/attempt to read past end of file."),
            (self.dir / "empty.dat", co2dta.LoadError, None, 217, "unformatted read", 1, 71,
             "FIO-F-217/unformatted read/unit=100/attempt to read past end of file."),
            (self.dir / "missing.dat", FileNotFoundError, 2, 209, "OPEN", 0, 58,
             "FIO-F-209/OPEN/unit=100/'OLD' specified for file which does not exist."),
            (self.dir / "directory.dat", IsADirectoryError, 21, 21, "unformatted read", 1, 71,
             "FIO-F-/unformatted read/unit=100/error code returned by host stdio - 21."),
        ]
        for path, kind, errno, code, statement, record, line, headline in cases:
            with self.subTest(path.name):
                with self.assertRaises(co2dta.LoadError) as caught:
                    co2dta.load(path)
                error = caught.exception
                self.assertIsInstance(error, kind)
                self.assertEqual(isinstance(error, OSError), errno is not None)
                self.assertEqual(
                    (error.code, error.statement, error.record, error.line, error.headline, error.path),
                    (code, statement, record, line, headline, path),
                )
                self.assertIn(headline + "\n", error.report)
                if errno is None:
                    self.assertEqual(str(error), f"{path}: {headline}")
                else:
                    self.assertEqual((error.errno, error.filename), (errno, path))
        report = (
            "FIO-F-217/unformatted read/unit=100/attempt to read past end of file.\n"
            f" File name = {SHORT}    unformatted, sequential access   record = 26\n"
            " In source file le_escreve_co2, at line number 103\n"
        )
        with self.assertRaises(co2dta.LoadError) as caught:
            co2dta.load(SHORT)
        self.assertEqual(caught.exception.report, report)

    def test_unreadable_file_is_a_permission_error(self):
        unreadable = self.dir / "unreadable.dat"
        shutil.copy(SAMPLE, unreadable)
        unreadable.chmod(0)
        self.dir.chmod(0o755)
        probe = (
            "import co2dta, json, sys\n"
            "try:\n"
            "    co2dta.load(sys.argv[1])\n"
            "except co2dta.LoadError as error:\n"
            "    print(json.dumps([isinstance(error, PermissionError), error.errno, error.code, error.statement]))\n"
        )
        command = [sys.executable, "-c", probe, str(unreadable)]
        environment = dict(os.environ)
        if os.geteuid() == 0:
            if not os.path.exists(SETPRIV):
                self.skipTest(f"running as root and {SETPRIV} (util-linux) is missing")
            command = [SETPRIV, "--reuid=65534", "--regid=65534", "--clear-groups"] + command
            # The build tree may lie where that user cannot go: the package goes beside the file.
            shutil.copytree(pathlib.Path(co2dta.__file__).parent, self.dir / "co2dta")
            environment["PYTHONPATH"] = str(self.dir)
        run = subprocess.run(command, capture_output=True, text=True, check=False, env=environment)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(json.loads(run.stdout), [True, 13, 13, "OPEN"])

    def test_error_classes_follow_the_error_number(self):
        cases = [
            (209, co2dta.FileNotFoundLoadError, 2),
            (13, co2dta.PermissionLoadError, 13),
            (21, co2dta.IsADirectoryLoadError, 21),
            (20, co2dta.NotADirectoryLoadError, 20),
            (5, co2dta.OSLoadError, 5),
            (219, co2dta.LoadError, None),
        ]
        for code, kind, errno in cases:
            with self.subTest(code):
                failure = {"code": code, "statement": "unformatted read", "record": 3, "line": 77,
                           "report": "FIO-F-x\n", "report_bytes": b"FIO-F-x\n", "headline": "FIO-F-x"}
                error = co2dta._load_error(failure, "co2.dat")
                self.assertIs(type(error), kind)
                self.assertEqual(getattr(error, "errno", None), errno)


    def test_a_name_too_long_follows_the_systems_reason(self):
        for path, kind, errno in [
            (self.dir / ("n" * 5000), OSError, 36),  # ENAMETOOLONG
            (pathlib.Path(SAMPLE) / "co2.dat", NotADirectoryError, 20),
            (self.dir / "absent.dat", FileNotFoundError, 2),
        ]:
            with self.subTest(errno=errno):
                with self.assertRaises(co2dta.LoadError) as caught:
                    co2dta.load(path)
                error = caught.exception
                self.assertIsInstance(error, kind)
                self.assertEqual(isinstance(error, FileNotFoundError), errno == 2)
                self.assertEqual((error.errno, error.code, error.statement), (errno, 209, "OPEN"))
                self.assertTrue(error.report.startswith(
                    "FIO-F-209/OPEN/unit=100/'OLD' specified for file which does not exist.\n"), error.report)

    def test_japanese_reports_are_text_and_their_bytes_are_kept(self):
        probe = (
            "import co2dta, json, sys\n"
            "try:\n"
            "    co2dta.load(sys.argv[1])\n"
            "except co2dta.LoadError as error:\n"
            "    print(json.dumps([str(error), error.headline, error.report, error.report_bytes.hex(),\n"
            "                      co2dta.check(sys.argv[1])]))\n"
        )
        environment = dict(os.environ, LANG="japan")
        for path in (SHORT, self.dir / "absent.dat"):
            with self.subTest(path.name):
                run = subprocess.run([sys.executable, "-c", probe, str(path)], capture_output=True, text=True,
                                     encoding="utf-8", check=False, env=environment)
                self.assertEqual(run.returncode, 0, run.stderr)
                text, headline, report, report_bytes, checked = json.loads(run.stdout)
                self.assertEqual(report, bytes.fromhex(report_bytes).decode("euc-jp"))
                self.assertNotEqual(headline, headline.encode("ascii", "ignore").decode())  # Japanese words
                self.assertIn(headline + "\n", report)
                if path == SHORT:
                    self.assertEqual(text, f"{path}: {headline}")
                    self.assertEqual(headline, checked["failure"]["headline"])
                    self.assertEqual(report.replace(str(path), "co2.dat"), checked["report"])
                for value in (text, headline, report):
                    value.encode("utf-8")  # no surrogate escapes


class CheckTest(Scratch):
    def test_check_gives_the_verdict_of_check_json(self):
        good = co2dta.check(SAMPLE)
        self.assertTrue(good["loads"])
        self.assertEqual(good["status"], 0)
        self.assertIsNone(good["failure"])

        short = self.dir / "short.dat"
        shutil.copyfile(SHORT, short)
        failing = co2dta.check(short)
        self.assertFalse(failing["loads"])
        self.assertEqual(failing["status"], 1)
        self.assertEqual(failing["failure"]["code"], 217)
        self.assertEqual(failing["failure"]["record"], 26)
        self.assertEqual(failing["failure"]["table"], "TabE[6]")
        with self.assertRaises(co2dta.LoadError) as caught:
            co2dta.load(short)
        self.assertEqual(failing["report"], caught.exception.report.replace(str(short), "co2.dat"))

        missing = co2dta.check(self.dir / "absent.dat")
        self.assertEqual(missing["status"], 2)
        self.assertIn("No such file or directory", missing["error"])

    def test_check_gives_what_check_json_prints(self):
        co2dat = os.environ.get("CO2DAT")
        if not co2dat:
            self.skipTest("CO2DAT names no co2dat program")
        fifo = self.dir / "fifo.dat"
        os.mkfifo(fifo)
        surplus = self.dir / "surplus.dat"
        surplus.write_bytes(SAMPLE.read_bytes() + b"\x01\x02")
        for path in (SAMPLE, SHORT, BIG_ENDIAN, fifo, surplus):
            with self.subTest(path.name):
                run = subprocess.run([co2dat, "check", "--json", str(path)], capture_output=True, check=False)
                found = co2dta.check(path)
                self.assertEqual(found, json.loads(run.stdout))
                self.assertEqual(found["status"], run.returncode)

    def test_check_names_the_fix_of_a_foreign_framing(self):
        found = co2dta.check(BIG_ENDIAN)
        self.assertEqual(found["status"], 1)
        self.assertIn("co2dat convert " + str(BIG_ENDIAN), found["framing"])
        self.assertIn("--from big-endian,4,negative", found["framing"])


def raw_tables(kind):
    """The tables of one of auto's hard cases, each table's values in the order of its record."""
    if kind == "sample":
        return {name: sample_table(name) for name in co2dta.TABLE_SHAPES}
    sizes = [int(numpy.prod(shape)) for shape in co2dta.TABLE_SHAPES.values()]
    if kind == "integers":
        values = numpy.arange(1, sum(sizes) + 1, dtype=numpy.float32)
    elif kind == "zeros":
        values = numpy.zeros(sum(sizes), dtype=numpy.float32)
    else:  # bit patterns plausible read either way
        rng = numpy.random.default_rng(5)
        bits = rng.integers(0, 2**32, 4 * sum(sizes), dtype=numpy.uint64).astype(numpy.uint32)
        def plausible(x):
            with numpy.errstate(invalid="ignore", over="ignore"):
                a = numpy.abs(x.astype(numpy.float64))
                return (x == 0) | (numpy.isfinite(a) & (a >= 1e-30) & (a <= 1e30))
        both = plausible(bits.view(numpy.float32)) & plausible(bits.byteswap().view(numpy.float32))
        values = bits[both & (bits != bits.byteswap())][: sum(sizes)].view(numpy.float32)
    tables, at = {}, 0
    for (name, shape), size in zip(co2dta.TABLE_SHAPES.items(), sizes):
        tables[name] = values[at:at + size].reshape(shape)
        at += size
    return tables


class AutoFramingTest(Scratch):
    def test_auto_gives_the_values_written_or_refuses(self):
        for kind in ("sample", "integers", "zeros", "both ways"):
            tables = raw_tables(kind)
            for order, framing in (("<", "raw"), (">", "big-endian,raw")):
                with self.subTest(kind=kind, framing=framing):
                    path = self.dir / f"{kind}-{framing}.raw"
                    path.write_bytes(b"".join(t.astype(order + "f4").tobytes() for t in tables.values()))
                    if kind == "both ways":
                        with self.assertRaisesRegex(ValueError, r"reads whole in more than one framing with "
                                                    r"different values \(raw or big-endian,raw\), and its values "
                                                    r"do not tell which is right: .*name the one it is in with "
                                                    r"framing="):
                            co2dta.load(path, framing="auto")
                        continue
                    loaded = co2dta.load(path, framing="auto")
                    self.assertEqual(loaded.framing, "raw" if kind == "zeros" else framing)
                    for name, table in tables.items():
                        numpy.testing.assert_array_equal(loaded[name].view(numpy.uint32), table.view(numpy.uint32))
                    found = co2dta.check(path)
                    self.assertEqual(found["framing_found"], loaded.framing)
                    if kind != "zeros":
                        self.assertEqual(found["framing_evidence"][0],
                                         {"framing": framing, "loads": True, "values": 9900, "implausible": 0})


class WriteTest(Scratch):
    def test_tables_write_back_bit_for_bit(self):
        co2dta.write(co2dta.load(SAMPLE), self.dir / "copy.dat")
        self.assertEqual((self.dir / "copy.dat").read_bytes(), SAMPLE.read_bytes())

    def test_mappings_by_tables_and_by_groups_write_the_same_file(self):
        tables = co2dta.load(SAMPLE)
        # Copies in C order, so that the writer must follow the strides.
        by_table = {name: numpy.ascontiguousarray(tables[name]) for name in tables}
        by_group = {group: tables[group] for group in GROUPS}
        mixed = {group: tables[group] for group in GROUPS if group != "TabC"}
        mixed.update({name: by_table[name] for name in tables if name.startswith("TabC")})
        for label, mapping in (("tables", by_table), ("groups", by_group), ("mixed", mixed)):
            with self.subTest(label):
                co2dta.write(mapping, self.dir / f"{label}.dat")
                self.assertEqual((self.dir / f"{label}.dat").read_bytes(), SAMPLE.read_bytes())

    def test_bad_mappings_name_what_is_wrong(self):
        tables = co2dta.load(SAMPLE)
        good = {name: tables[name] for name in tables}

        def replaced(name, value):
            return {**good, name: value}

        cases = [
            ("unknown name", dict(good, TabF=tables["TabA1"]), ValueError, r"no table 'TabF'"),
            ("key not a str", {**good, 1: tables["TabA1"]}, TypeError, r"table names are str, not int: 1"),
            ("float64", replaced("TabC[3]", tables["TabC[3]"].astype(numpy.float64)), TypeError,
             r"TabC\[3\]: expected an array of float32, the values of the file, not float64"),
            ("a list", replaced("TabA1", [1.0] * 39), TypeError, r"TabA1: expected an array of float32"),
            ("vector for a matrix", replaced("TabC[3]", tables["TabA1"]), ValueError,
             r"TabC\[3\]: expected an array of shape \(39, 39\), not \(39,\)"),
            ("column for a vector", replaced("TabB[1]", tables["TabB[1]"].reshape(38, 1)), ValueError,
             r"TabB\[1\]: expected an array of shape \(38,\), not \(38, 1\)"),
            ("group of five", {**good, "TabD": tables["TabD"][:5]}, ValueError,
             r"TabD\[1\] is given twice, by 'TabD\[1\]' and by 'TabD'"),
            ("short group", {name: good[name] for name in good if not name.startswith("TabD")}
             | {"TabD": tables["TabD"][:5]}, ValueError, r"TabD: expected an array of shape \(6, 39\), not \(5, 39\)"),
            ("missing", {name: good[name] for name in good if name != "TabE[6]"}, ValueError, r"the mapping gives no TabE\[6\]"),
            ("not a mapping", list(good.values()), TypeError, r"a mapping of table names to arrays, not list"),
        ]
        for label, mapping, kind, message in cases:
            with self.subTest(label):
                with self.assertRaisesRegex(kind, message):
                    co2dta.write(mapping, self.dir / "bad.dat")
                self.assertEqual(list(self.dir.iterdir()), [])

    def test_a_file_that_cannot_be_made_is_an_os_error(self):
        with self.assertRaises(FileNotFoundError) as caught:
            co2dta.write(co2dta.load(SAMPLE), self.dir / "missing" / "co2.dat")
        self.assertEqual(caught.exception.filename, str(self.dir / "missing" / "co2.dat"))
        self.assertEqual(list(self.dir.iterdir()), [])


class PackageTest(unittest.TestCase):
    def test_every_public_name_is_documented_and_in_the_stubs(self):
        package = pathlib.Path(co2dta.__file__).parent
        self.assertTrue((package / "py.typed").exists())
        stubbed = set()
        for stub in ("__init__.pyi", "_co2dta.pyi"):
            for node in ast.parse((package / stub).read_text()).body:
                if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
                    stubbed.add(node.name)
                elif isinstance(node, ast.AnnAssign):
                    stubbed.add(node.target.id)
                elif isinstance(node, ast.ImportFrom):
                    stubbed.update(alias.asname for alias in node.names if alias.asname)
        self.assertEqual(set(co2dta.__all__) - stubbed, set())
        for name in co2dta.__all__:
            value = getattr(co2dta, name)
            if callable(value):
                with self.subTest(name):
                    self.assertTrue(value.__doc__ and value.__doc__.strip())
        text = pydoc.render_doc(co2dta, renderer=pydoc.plaintext)
        for shown in ("load(path: ", "write(tables: ", "class Tables", "class LoadError", "TabC[3](i, j)"):
            self.assertIn(shown, text)

    def test_importing_loading_and_checking_bring_in_no_data_frame_library(self):
        # In a new interpreter: xarray imports pandas, and with it dask where installed.
        probe = ("import sys\n"
                 "import co2dta\n"
                 "co2dta.load(sys.argv[1]), co2dta.load(sys.argv[1], framing='auto'), co2dta.check(sys.argv[1])\n"
                 "print(sorted({name.partition('.')[0] for name in sys.modules} & {'xarray', 'pandas', 'dask'}))\n")
        run = subprocess.run([sys.executable, "-c", probe, str(SAMPLE)], capture_output=True, text=True)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "[]\n", ""))


if __name__ == "__main__":
    unittest.main()
