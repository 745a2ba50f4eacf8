"""Per-table statistics across many co2.dat files on a dask.distributed cluster.

    PYTHONPATH=PREFIX/lib/python3/dist-packages /usr/bin/python3 examples/table_statistics.py [--files N]
        [--scheduler ADDRESS] [--workers N] [--dir DIR]

Makes N table files (300 unless told; one per "experiment": the sample's
tables scaled by its own factor, and one in ten written big-endian), opens
them all as one Dataset with a dimension "file" (xarray.open_mfdataset with
the engine co2dta, each file read by a worker), and prints for every table
its mean, spread and extremes across the files, checked against numpy on
the same values. A LocalCluster here; --scheduler names any running dask
cluster instead, whose workers must see DIR and have co2dta installed.
"""

import argparse
import pathlib
import sys
import tempfile
import time

import dask
import numpy as np
import xarray as xr
from distributed import Client, LocalCluster

import co2dta

GROUPS = ("TabA1", "TabA2", "TabB", "TabC", "TabD", "TabE")


def make_files(directory, count, sample):
    """Writes the files and returns their paths and the factor each is scaled by."""
    base = co2dta.load(sample)
    factors = 1 + np.arange(count) / count
    paths = []
    for n, factor in enumerate(factors):
        path = directory / f"experiment{n:04}.dat"
        co2dta.write({name: (np.asarray(base[name]) * factor).astype("f4") for name in GROUPS}, path)
        if n % 10 == 9:
            # Big-endian: every 4-byte word swapped, length words and values alike. The engine finds
            # each file's framing itself.
            path.write_bytes(np.frombuffer(path.read_bytes(), "<u4").byteswap().tobytes())
        paths.append(str(path))
    return paths, factors


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=300)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--scheduler", help="address of a running dask scheduler (default: a LocalCluster)")
    parser.add_argument("--dir", type=pathlib.Path, help="where to make the files (default: a temporary directory)")
    parser.add_argument("--sample", default=pathlib.Path(__file__).with_name("co2.dat"))
    options = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        directory = options.dir or pathlib.Path(scratch)
        directory.mkdir(parents=True, exist_ok=True)
        paths, factors = make_files(directory, options.files, options.sample)
        if options.scheduler:
            client = Client(options.scheduler)
        else:
            # Every port on the loopback interface, each one the system picks, so that two runs never
            # meet: distributed starts an HTTP server in the scheduler and in each worker even without
            # a dashboard (and dashboard_address=None means the scheduler's on 8787, on every
            # interface), its workers' on every interface unless given an address.
            client = Client(LocalCluster(n_workers=options.workers, threads_per_worker=1, host="127.0.0.1",
                                         dashboard_address="127.0.0.1:0", worker_dashboard_address="127.0.0.1:0"))
        with client:
            started = time.perf_counter()
            ds = xr.open_mfdataset(paths, engine="co2dta", combine="nested", concat_dim="file", parallel=True,
                                   file_coordinate=True)
            per_table = {name: {"mean": ds[name].mean(), "std": ds[name].std(), "min": ds[name].min(),
                                "max": ds[name].max()} for name in GROUPS}
            (per_table,) = dask.compute(per_table)
            elapsed = time.perf_counter() - started

    base = co2dta.load(options.sample)
    print(f"{len(paths)} files, {int(ds.sizes['file'])} along 'file', in {elapsed:.2f} s on "
          f"{'the cluster at ' + options.scheduler if options.scheduler else f'{options.workers} local workers'}")
    print(f"{'table':6} {'mean':>14} {'std':>14} {'min':>12} {'max':>12}")
    worst = 0.0
    for name in GROUPS:
        values = np.stack([np.asarray(base[name]) * f for f in factors]).astype("f4")
        expected = {"mean": values.mean(dtype="f8"), "std": values.std(dtype="f8"), "min": values.min(),
                    "max": values.max()}
        found = {key: float(value) for key, value in per_table[name].items()}
        worst = max(worst, *(abs(found[key] - expected[key]) / abs(expected[key]) for key in expected))
        print(f"{name:6} {found['mean']:14.6g} {found['std']:14.6g} {found['min']:12.6g} {found['max']:12.6g}")
    print(f"largest relative difference from numpy: {worst:.3g}")
    return 0 if worst < 1e-5 else 1


if __name__ == "__main__":
    sys.exit(main())
