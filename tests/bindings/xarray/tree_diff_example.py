"""examples/tree_diff.py on a LocalCluster against co2dat diff -j on the same
two trees of a few hundred files: the same lines, the summary among them, and
the same status; every socket the example and its
workers listen on is on the loopback interface. Exits 77 (skipped) without
dask.distributed.

usage: tree_diff_example.py CO2DAT SAMPLE EXAMPLE
"""

import importlib.util
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import time

import run_listening_on_loopback as watch

PAIRS = 300


def record_starts(data):
    """The byte offset of each record's first value in a file of one sub-record a record."""
    starts, at = [], 0
    while at < len(data):
        (length,) = struct.unpack_from("<I", data, at)
        starts.append(at + 4)
        at += length + 8
    return starts


def make_trees(root, sample):
    """Two trees of PAIRS paths: most pairs alike; some that differ in one table, some in five, some
    apart from the values (bytes after the last record), some in both; some within --rel 1e-6; some
    whose B does not load; a few files on one side only, and a pair whose names the loader would trim."""
    data = sample.read_bytes()
    starts = record_starts(data)
    for n in range(PAIRS):
        relative = pathlib.Path(f"experiment{n // 50}") / f"run{n:03}.dat"
        a, b = root / "A" / relative, root / "B" / relative
        for path in (a, b):
            path.parent.mkdir(parents=True, exist_ok=True)
        other = bytearray(data)
        changed = {1: [2], 4: [2], 6: [1, 3, 9, 15, 21]}.get(n % 10, [])
        for record in changed:
            (value,) = struct.unpack_from("<f", data, starts[record - 1])
            struct.pack_into("<f", other, starts[record - 1], value * (1 + 2e-7) if n % 10 == 4 else value * 1.5)
        if n % 25 == 7:
            other = other[: len(other) - 100]
        elif n % 50 == 11:
            other += b"\0" * 8 + b"\1\2\3\4\5"  # an empty record, then bytes that are not one
        elif n % 50 == 38:
            other += b"\0" * 8  # an empty record
        if n % 50 != 13:
            a.write_bytes(data)
        if n % 50 != 29:
            b.write_bytes(bytes(other))
    for side in ("A", "B"):
        (root / side / "experiment0" / "trimmed.dat ").write_bytes(data)


def main():
    if importlib.util.find_spec("distributed") is None:
        print("skipped: dask.distributed not installed (bash scripts/setup-deps installs it)")
        return 77
    co2dat, sample, example = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3]
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        make_trees(root, sample)
        a, b = str(root / "A"), str(root / "B")
        expected = subprocess.run([co2dat, "diff", "-j", "4", "--rel", "1e-6", a, b], capture_output=True, text=True)
        started = time.perf_counter()
        with open(root / "out.txt", "w+") as out:
            run = subprocess.Popen([sys.executable, example, a, b, "--rel", "1e-6", "--workers", "2"], stdout=out)
            seen = set()
            while run.poll() is None:
                seen |= watch.listening(watch.socket_inodes(watch.process_tree(run.pid)))
                time.sleep(0.02)
            out.seek(0)
            found = out.read()
        elapsed = time.perf_counter() - started
    print(found, end="")
    print(f"compared on 2 local workers in {elapsed:.1f} s")
    failures = []
    if run.returncode != expected.returncode:
        failures.append(f"status {run.returncode}, co2dat diff's {expected.returncode}")
    if found != expected.stdout:
        failures.append(f"co2dat diff -j 4 says:\n{expected.stdout}")
    wrong = [f"{address}:{port}" for address, port in seen
             if port == watch.DASHBOARD_PORT or not (address.is_loopback or
                                                     getattr(address, "ipv4_mapped", None) and
                                                     address.ipv4_mapped.is_loopback)]
    if not seen:
        failures.append("no listening socket was seen; the watch saw nothing of the cluster")
    if wrong:
        failures.append("listened where it need not: " + ", ".join(wrong))
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
