"""co2dta in xarray: export's NetCDF file, the engine co2dta and co2dat refs'
Zarr references give the same Dataset, every value bit for bit where the
table module's indexes select it; the accessor writes the file back.

Run by CTest with PYTHONPATH at the built package, CO2DAT naming the built
co2dat, CO2DTA_SAMPLE the sample and CO2DTA_BINDING_FILES the binding files.
Exits 77 (skipped) without xarray; tests that need zarr and fsspec, or
dask.distributed, are skipped without them.
"""

import importlib.util
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import unittest
import unittest.mock

try:
    import numpy as np
    import xarray as xr
except ImportError as missing:
    print(f"skipped: {missing} (Debian: apt-get install python3-xarray, or bash scripts/setup-deps)")
    sys.exit(77)

import co2dta

HAVE_REFERENCES = all(importlib.util.find_spec(name) for name in ("fsspec", "zarr"))
HAVE_DISTRIBUTED = all(importlib.util.find_spec(name) for name in ("dask", "distributed"))

CO2DAT = os.environ["CO2DAT"]
SAMPLE = pathlib.Path(os.environ["CO2DTA_SAMPLE"])
SHORT = pathlib.Path(os.environ["CO2DTA_BINDING_FILES"]) / "short.dat"
FRAMINGS = ("native", "swapped", "8-byte", "swapped-8-byte", "negative", "raw")

# Quiet and signalling NaNs of both signs with several payloads, signed zeros,
# subnormals, infinities, the extremes, NetCDF's default fill value and its neighbours.
SPECIAL_BITS = np.array([
    0x7fc00000, 0xffc00000, 0x7fc00001, 0x7fffffff, 0xffffffff, 0xffd23456, 0x7f800001, 0xff800001,
    0x7fa00000, 0x7fbfffff, 0xffa5a5a5, 0x00000000, 0x80000000, 0x00000001, 0x807fffff, 0x00400000,
    0x7f800000, 0xff800000, 0x7f7fffff, 0xff7fffff, 0x7cf00000, 0x7cefffff, 0x7cf00001, 0xfcf00000,
], dtype=np.uint32)


def co2dat(*args, env=None):
    """Runs co2dat; its completed process, output as text."""
    return subprocess.run([CO2DAT, *map(str, args)], capture_output=True, text=True,
                          env={**os.environ, **(env or {})})


def write_special_values(path):
    """The sample's tables with the special values spread over TabA1, TabC[3] and TabE[6]."""
    tables = {name: np.array(co2dta.load(SAMPLE)[name]) for name in co2dta.TABLE_SHAPES}
    for name in ("TabA1", "TabC[3]", "TabE[6]"):
        flat = tables[name].reshape(-1, order="F")
        flat[np.arange(len(SPECIAL_BITS)) * flat.size // len(SPECIAL_BITS)] = SPECIAL_BITS.view(np.float32)
        tables[name] = flat.reshape(tables[name].shape, order="F")
    co2dta.write(tables, path)


def write_split_record_file(path):
    """The sample in the native framing with record 9 (TabC[1]) split into two sub-records."""
    data = SAMPLE.read_bytes()
    out, at = bytearray(), 0
    for record in range(1, 27):
        (length,) = struct.unpack_from("<I", data, at)
        payload = data[at + 4:at + 4 + length]
        if record == 9:
            first, second = payload[:1000], payload[1000:]
            out += struct.pack("<I", len(first) | 0x80000000) + first + struct.pack("<I", len(first))
            out += struct.pack("<I", len(second)) + second + struct.pack("<I", len(second) | 0x80000000)
        else:
            out += data[at:at + 8 + length]
        at += 8 + length
    pathlib.Path(path).write_bytes(bytes(out))


def open_references(refs):
    import fsspec

    # A new file system each time: fsspec would hand back the one made for the same references file before.
    mapper = fsspec.get_mapper("reference://", fo=str(refs), skip_instance_cache=True)
    return xr.open_dataset(mapper, engine="zarr", consolidated=True)


class Scratch(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = pathlib.Path(scratch.name)

    def exported(self, path):
        """xarray's Dataset of co2dat export's file of path, read into memory."""
        nc = self.dir / (path.stem + ".nc")
        made = co2dat("export", path, "--framing", "auto", "-o", nc)
        self.assertEqual(made.returncode, 0, made.stderr)
        with xr.open_dataset(nc) as ds:
            return ds.load()

    def referenced(self, path):
        refs = self.dir / (path.stem + ".json")
        made = co2dat("refs", path, "-o", refs)
        self.assertEqual(made.returncode, 0, made.stderr)
        return open_references(refs)

    def routes(self, path):
        """The Dataset of path by every route this machine has."""
        routes = {"export": self.exported(path), "engine": xr.open_dataset(path, engine="co2dta")}
        if HAVE_REFERENCES:
            routes["references"] = self.referenced(path)
        return routes


class EveryRoute(Scratch):
    def assert_selects_every_value(self, ds, tables):
        """Selecting by the table module's indexes, in shuffled order, gives each table value's bits."""
        shuffle = np.random.default_rng(20).permutation
        k = shuffle(6) + 1
        i, j = shuffle(39) + 1, shuffle(39) + 1
        found = ds.TabC.sel(set=k, j=j, i=i).values
        expected = np.asarray(tables["TabC"])[np.ix_(k - 1, i - 1, j - 1)].transpose(0, 2, 1)
        np.testing.assert_array_equal(found.view("u4"), expected.view("u4"), "TabC")
        for name, dim, length in (("TabB", "nb", 38), ("TabD", "na", 39), ("TabE", "na", 39)):
            n = shuffle(length) + 1
            found = ds[name].sel(set=k, **{dim: n}).values
            expected = np.asarray(tables[name])[np.ix_(k - 1, n - 1)]
            np.testing.assert_array_equal(found.view("u4"), expected.view("u4"), name)
        for name in ("TabA1", "TabA2"):
            n = shuffle(39) + 1
            found = ds[name].sel(na=n).values
            np.testing.assert_array_equal(found.view("u4"), np.asarray(tables[name])[n - 1].view("u4"), name)

    def test_every_route_selects_every_value_of_the_sample_and_of_special_values(self):
        special = self.dir / "special.dat"
        write_special_values(special)
        for path in (SAMPLE, special):
            tables = co2dta.load(path)
            for route, ds in self.routes(path).items():
                with self.subTest(file=path.name, route=route):
                    self.assert_selects_every_value(ds, tables)
                    if path == SAMPLE:
                        self.assertEqual(float(ds.TabC.sel(set=3, j=7, i=12)), 110436.0)  # TabC[3](12, 7)
                        self.assertEqual(float(ds.TabB.sel(set=2, nb=38)), 40038.0)  # TabB[2](38)
                    if path == special:
                        self.assertIn("_FillValue", ds.TabC.encoding)
                        self.assertNotIn("_FillValue", ds.TabB.encoding)

    def test_the_routes_give_identical_datasets_apart_from_history(self):
        special = self.dir / "special.dat"
        write_special_values(special)
        for path in (SAMPLE, special):
            routes = self.routes(path)
            export = routes.pop("export")
            self.assertEqual(export.attrs["source"].split(":")[0], str(path))
            for route, ds in routes.items():
                with self.subTest(file=path.name, route=route):
                    xr.testing.assert_identical(ds.assign_attrs(history=export.attrs["history"]), export)
            self.assertNotIn("history", routes["engine"].attrs)

    @unittest.skipUnless(HAVE_REFERENCES, "zarr or fsspec is not installed")
    def test_references_name_each_records_values_in_the_file_itself(self):
        import json

        big = self.dir / "big.dat"
        self.assertEqual(co2dat("convert", SAMPLE, "-o", big, "--to", "swapped").returncode, 0)
        refs = self.dir / "refs.json"
        self.assertEqual(co2dat("refs", big, "-o", refs).returncode, 0)
        document = json.loads(refs.read_text())
        self.assertEqual(document["version"], 1)
        tabc = json.loads(document["refs"]["TabC/.zarray"])
        self.assertEqual((tabc["dtype"], tabc["order"], tabc["chunks"], tabc["shape"]),
                         (">f4", "F", [1, 39, 39], [6, 39, 39]))
        # TabC[3] is record 11: after 10 records and its own leading word.
        path, offset, length = document["refs"]["TabC/2.0.0"]
        self.assertEqual((path, offset, length), (str(big), 2 * 164 + 6 * 160 + 2 * 6092 + 4, 6084))
        self.assertEqual(document["refs"]["set/0"][:7], "base64:")
        xr.testing.assert_identical(open_references(refs).assign_attrs(history=""),
                                    xr.open_dataset(big).assign_attrs(history=""))

        # --target names the file by another URL; the values are read from there.
        moved = self.dir / "moved.dat"
        big.rename(moved)
        self.assertEqual(co2dat("refs", moved, "--target", f"file://{moved}", "-o", refs).returncode, 0)
        self.assertEqual(json.loads(refs.read_text())["refs"]["TabA1/0"][0], f"file://{moved}")
        self.assertEqual(float(open_references(refs).TabC.sel(set=3, j=7, i=12)), 110436.0)

    def test_references_are_refused_for_records_split_into_subrecords(self):
        split = self.dir / "split.dat"
        write_split_record_file(split)
        self.assertEqual(co2dta.load(split)["TabC[1]"][1, 0], 90040.0)
        made = co2dat("refs", split, "-o", self.dir / "refs.json")
        self.assertEqual(made.returncode, 2)
        self.assertEqual(made.stderr,
                         f"co2dat refs: {split}: record 9 (TabC[1]) is split into 2 sub-records, so its values do "
                         "not lie in one byte range that a reference can name. A copy whose records are whole can "
                         f"be referenced:\n  co2dat convert {split} -o {split}.whole --from native --to native "
                         "--tables-only\n")
        self.assertFalse((self.dir / "refs.json").exists())
        convert = co2dat("convert", split, "-o", f"{split}.whole", "--from", "native", "--to", "native",
                         "--tables-only")
        self.assertEqual(convert.returncode, 0, convert.stderr)
        self.assertEqual(co2dat("refs", f"{split}.whole", "-o", self.dir / "refs.json").returncode, 0)


class Engine(Scratch):
    def test_every_framing_opens_as_the_native_file_does(self):
        native = xr.open_dataset(SAMPLE, engine="co2dta")
        for framing in FRAMINGS:
            path = self.dir / f"{framing}.dat"
            self.assertEqual(co2dat("convert", SAMPLE, "-o", path, "--to", framing).returncode, 0)
            for asked in (framing, "auto"):
                with self.subTest(framing=framing, asked=asked):
                    ds = xr.open_dataset(path, engine="co2dta", framing=asked)
                    name = "native" if framing == "negative" and asked == "auto" else framing
                    self.assertTrue(ds.attrs["source"].endswith(f", framing {name}"), ds.attrs["source"])
                    xr.testing.assert_identical(ds.assign_attrs(source=native.attrs["source"]), native)
        with self.assertRaisesRegex(ValueError, r"no framing 'little' \(auto, native, swapped"):
            xr.open_dataset(SAMPLE, engine="co2dta", framing="little")

    def test_a_record_file_is_recognised_by_its_records_and_nothing_else_is(self):
        big = self.dir / "big.dat"
        self.assertEqual(co2dat("convert", SAMPLE, "-o", big, "--to", "swapped").returncode, 0)
        for path in (SAMPLE, big):
            self.assertEqual(float(xr.open_dataset(path).TabC.sel(set=3, j=7, i=12)), 110436.0)
        nc = self.dir / "tables.nc"
        self.assertEqual(co2dat("export", SAMPLE, "-o", nc).returncode, 0)
        cut = self.dir / "cut.dat"
        cut.write_bytes(SAMPLE.read_bytes()[:39000])
        text = self.dir / "tables.txt"
        text.write_text(co2dat("dump", SAMPLE).stdout)
        empty = self.dir / "empty.dat"
        empty.write_bytes(b"")
        zeros = self.dir / "zeros.dat"
        zeros.write_bytes(bytes(64))
        raw = self.dir / "big.raw"
        self.assertEqual(co2dat("convert", SAMPLE, "-o", raw, "--to", "big-endian,raw").returncode, 0)
        eight = self.dir / "eight.dat"
        self.assertEqual(co2dat("convert", SAMPLE, "-o", eight, "--to", "swapped-8-byte").returncode, 0)
        classic = self.dir / "classic.nc"
        classic.write_bytes(b"CDF\x01" + bytes(60))
        binary_text = self.dir / "text-of-raw-size.txt"
        binary_text.write_bytes(b"x" * 39600)
        fifo = self.dir / "fifo"
        os.mkfifo(fifo)
        entrypoint = xr.backends.list_engines()["co2dta"]
        # A damaged table file is still the engine's: what it says is the utility's failure.
        for path, claimed in ((SAMPLE, True), (big, True), (SHORT, True), (raw, True), (eight, True), (cut, True),
                              (nc, False), (classic, False), (text, False), (binary_text, False), (empty, False),
                              (zeros, False), (fifo, False), (self.dir, False), (self.dir / "absent.dat", False)):
            with self.subTest(path=path.name):
                self.assertIs(entrypoint.guess_can_open(path), claimed)
                self.assertIs(entrypoint.guess_can_open(str(path)), claimed)
        with self.assertRaises(co2dta.LoadError):
            xr.open_dataset(cut)
        with self.assertRaises(ValueError):
            xr.open_dataset(text)
        self.assertEqual(xr.open_dataset(nc).TabC.attrs, xr.open_dataset(SAMPLE).TabC.attrs)

    def test_auto_takes_raw_values_in_the_byte_order_their_values_tell_or_refuses(self):
        native = xr.open_dataset(SAMPLE, engine="co2dta")
        raw = self.dir / "big.raw"
        self.assertEqual(co2dat("convert", SAMPLE, "-o", raw, "--to", "big-endian,raw").returncode, 0)
        ds = xr.open_dataset(raw)
        self.assertTrue(ds.attrs["source"].endswith(", framing big-endian,raw"), ds.attrs["source"])
        xr.testing.assert_identical(ds.assign_attrs(source=native.attrs["source"]), native)
        # The same bytes, value by value, that read as plausible numbers either way.
        both = self.dir / "both.raw"
        bits = np.frombuffer(raw.read_bytes(), dtype=">u4")
        both.write_bytes(np.full(bits.shape, 0x40490FDB, dtype=">u4").tobytes())  # pi, or -4.03e16 swapped
        with self.assertRaisesRegex(ValueError, r"its values do not tell which is right"):
            xr.open_dataset(both, engine="co2dta")

    def test_the_claim_opens_the_file_once_and_reads_a_few_bytes(self):
        big = self.dir / "many.dat"
        big.write_bytes(SAMPLE.read_bytes() * 200)
        entrypoint = xr.backends.list_engines()["co2dta"]
        opened, read = [], []
        real_open, real_fdopen = os.open, os.fdopen

        def counting_open(path, *args, **kwargs):
            opened.append(path)
            return real_open(path, *args, **kwargs)

        class CountedReads:
            def __init__(self, file):
                self.file = file

            def __enter__(self):
                return self

            def __exit__(self, *exc):
                self.file.close()

            def read(self, size=-1):
                read.append(size)
                return self.file.read(size)

            def seek(self, offset, whence=0):
                return self.file.seek(offset, whence)

        def counting_fdopen(*args, **kwargs):
            return CountedReads(real_fdopen(*args, **kwargs))

        with unittest.mock.patch("os.open", counting_open), unittest.mock.patch("os.fdopen", counting_fdopen):
            self.assertTrue(entrypoint.guess_can_open(big))
        self.assertEqual(len(opened), 1)
        self.assertTrue(all(0 < size <= 64 for size in read), read)

    def test_a_file_that_does_not_load_raises_the_utilitys_failure(self):
        cut = self.dir / "cut.dat"
        cut.write_bytes(SAMPLE.read_bytes()[:39000])
        for path, code, record in ((SHORT, 217, 26), (cut, 217, 22), (self.dir / "absent.dat", 209, 0)):
            with self.subTest(path=path.name):
                with self.assertRaises(co2dta.LoadError) as raised:
                    xr.open_dataset(path, engine="co2dta")
                self.assertEqual((raised.exception.code, raised.exception.record), (code, record))
                self.assertIn(f"FIO-F-{code}/", raised.exception.report)
                try:
                    co2dta.load(path)
                except co2dta.LoadError as direct:
                    self.assertEqual(raised.exception.report, direct.report)

    def test_dropped_variables_chunks_and_the_file_coordinate(self):
        ds = xr.open_dataset(SAMPLE, engine="co2dta", drop_variables=["TabB", "nb", "absent"])
        self.assertNotIn("TabB", ds)
        self.assertNotIn("nb", ds.coords)
        self.assertIn("TabC", ds)
        whole = xr.open_dataset(SAMPLE, engine="co2dta")
        if importlib.util.find_spec("dask"):
            import dask.array

            chunked = xr.open_dataset(SAMPLE, engine="co2dta", chunks={"set": 2})
            self.assertIsInstance(chunked.TabC.data, dask.array.Array)
            self.assertEqual(chunked.TabC.chunks, ((2, 2, 2), (39,), (39,)))
            xr.testing.assert_identical(chunked.compute(), whole)
        named = xr.open_dataset(SAMPLE, engine="co2dta", file_coordinate=True)
        self.assertEqual(named.TabC.dims, ("file", "set", "j", "i"))
        self.assertEqual(list(named.file.values), [str(SAMPLE)])
        xr.testing.assert_identical(named.isel(file=0, drop=True), whole)

    def test_without_xarray_the_package_imports_and_has_no_engine(self):
        probe = ("import sys; sys.modules['xarray'] = None\n"
                 "import co2dta\n"
                 "print(co2dta.load(sys.argv[1])['TabC[3]'][11, 6], hasattr(co2dta, 'xarray_backend'))\n")
        run = subprocess.run([sys.executable, "-c", probe, str(SAMPLE)], capture_output=True, text=True)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "110436.0 False\n", ""))


class Accessor(Scratch):
    def test_a_dataset_of_that_layout_writes_the_file_back_byte_for_byte(self):
        special = self.dir / "special.dat"
        write_special_values(special)
        for path in (SAMPLE, special):
            for route, ds in self.routes(path).items():
                with self.subTest(file=path.name, route=route):
                    out = self.dir / f"{route}.dat"
                    ds.co2dta.to_file(out)
                    self.assertEqual(out.read_bytes(), path.read_bytes())
        # Without its coordinates, and chunked, the Dataset writes the same file.
        bare = xr.open_dataset(SAMPLE, engine="co2dta").drop_vars(["i", "j", "set", "na", "nb"])
        bare.co2dta.to_file(self.dir / "bare.dat")
        self.assertEqual((self.dir / "bare.dat").read_bytes(), SAMPLE.read_bytes())
        # Coordinates of whole numbers in doubles, as CDO writes them, and TabC's
        # last axis merged into na, count as export's.
        ds = xr.open_dataset(SAMPLE, engine="co2dta")
        merged = ds.TabC.drop_vars("i").rename({"i": "na"})
        cdo = ds.assign(TabC=merged).drop_vars("i").assign_coords(j=ds.j.astype("f8"))
        self.assertEqual(cdo.TabC.dims, ("set", "j", "na"))
        cdo.co2dta.to_file(self.dir / "cdo.dat")
        self.assertEqual((self.dir / "cdo.dat").read_bytes(), SAMPLE.read_bytes())

    def test_a_new_interpreter_has_the_engine_and_the_accessor_without_importing_them(self):
        # Each in an interpreter that never imports co2dta.xarray_backend itself:
        # the entry point brings in the engine, and with it the accessor.
        written = "ds.co2dta.to_file(sys.argv[2])\nprint(float(ds.TabC.sel(set=3, j=7, i=12)))\n"
        problems = "print(xr.Dataset().co2dta.problems()[0])\n"
        cases = (
            ("engine", "ds = xr.open_dataset(sys.argv[1], engine='co2dta')\n" + written, "110436.0"),
            ("guessed", "ds = xr.open_dataset(sys.argv[1])\n" + written, "110436.0"),
            ("list_engines", "xr.backends.list_engines()\n" + problems, "no variable TabA1; "),
            ("imported", "import co2dta.xarray_backend\n" + problems, "no variable TabA1; "),
            ("attribute", "import co2dta\nco2dta.xarray_backend\n" + problems, "no variable TabA1; "),
        )
        for name, probe, printed in cases:
            with self.subTest(name):
                out = self.dir / f"{name}.dat"
                run = subprocess.run([sys.executable, "-c", "import sys\nimport xarray as xr\n" + probe, str(SAMPLE),
                                      str(out)], capture_output=True, text=True)
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                self.assertTrue(run.stdout.startswith(printed), run.stdout)
                if printed == "110436.0":
                    self.assertEqual(out.read_bytes(), SAMPLE.read_bytes())

    def test_a_dataset_of_another_layout_is_refused_with_writes_messages(self):
        ds = xr.open_dataset(SAMPLE, engine="co2dta")
        cases = (
            (ds.drop_vars("TabD"), "no variable TabD; it must be float TabD(set = 6, na = 39)"),
            (ds.assign(TabB=ds.TabB.astype("f8")), "TabB is double; it must be float TabB(set = 6, nb = 38) "
                                                   "(32-bit floats)"),
            (ds.transpose("set", "i", "j", "na", "nb"), "TabC has the dimensions (set = 6, i = 39, j = 39), "
                                                        "the transpose of its matrices as export writes them; "
                                                        "it must be float TabC(set = 6, j = 39, i = 39), "
                                                        "with TabC[k](i, j) at TabC[k-1, j-1, i-1]"),
            (ds.assign_coords(set=np.arange(6, dtype="i4")), "the coordinate variable set holds 0 at position 1; "
                                                             "it must be int set(set = 6) holding 1 .. 6"),
            (ds.assign_coords(j=np.arange(0.5, 39.0)), "the coordinate variable j holds 0.5 at position 1; "
                                                       "it must be int j(j = 39) holding 1 .. 39"),
            (ds.isel(i=slice(0, 38)), "TabC has the dimensions (set = 6, j = 39, i = 38); "
                                      "it must be float TabC(set = 6, j = 39, i = 39)"),
        )
        out = self.dir / "out.dat"
        for spoilt, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(ValueError) as raised:
                    spoilt.co2dta.to_file(out)
                self.assertIn(message, str(raised.exception))
                self.assertFalse(out.exists())
        # co2dat write says the same of a NetCDF file of that layout.
        nc = self.dir / "spoilt.nc"
        cases[2][0].to_netcdf(nc)
        written = co2dat("write", nc, "-o", out)
        self.assertEqual(written.returncode, 1)
        self.assertIn(f"co2dat write: {nc}: {cases[2][1]}\n", written.stderr)


@unittest.skipUnless(HAVE_DISTRIBUTED, "dask.distributed is not installed")
class ManyFiles(Scratch):
    def test_open_mfdataset_on_a_local_cluster_gives_what_numpy_computes(self):
        from distributed import Client, LocalCluster

        base = {name: np.array(co2dta.load(SAMPLE)[name]) for name in ("TabA1", "TabA2", "TabB", "TabC", "TabD",
                                                                      "TabE")}
        files, expected = [], {name: [] for name in base}
        for n in range(20):
            tables = {name: (values * (1 + n / 8)).astype("f4") for name, values in base.items()}
            path = self.dir / f"run{n:02}.dat"
            co2dta.write(tables, path)
            files.append(str(path))
            for name, values in tables.items():
                expected[name].append(values)
        # Its HTTP servers on ports the system picks (dashboard_address=None is 8787, which another run may hold).
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=False, dashboard_address="127.0.0.1:0",
                          worker_dashboard_address="127.0.0.1:0") as cluster, Client(cluster):
            ds = xr.open_mfdataset(files, engine="co2dta", combine="nested", concat_dim="file", parallel=True,
                                   file_coordinate=True)
            self.assertEqual(list(ds.file.values), files)
            means = ds.mean(dim="file").compute()
            maxima = ds.max(dim=["file", "set"]).compute()
        for name, stack in expected.items():
            stack = np.stack(stack)
            mean = stack.mean(axis=0, dtype="f4")
            if name == "TabC":
                mean = mean.transpose(0, 2, 1)
            np.testing.assert_allclose(means[name].values, mean, rtol=1e-5, err_msg=name)
        np.testing.assert_array_equal(maxima.TabC.values, np.stack(expected["TabC"]).max(axis=(0, 1)).T)


if __name__ == "__main__":
    unittest.main(verbosity=2)
