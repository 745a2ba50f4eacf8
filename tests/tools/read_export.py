"""Reads a co2dat export with netCDF4-python, as a modeller's script would.

Usage: read_export.py TABLES.nc DUMP.txt [--sample]

Every line of DUMP.txt ('co2dat dump' of the same file) names a table value
and its bits; each must be found, bit for bit and unmasked, where the export's
comment says: TabC[k](i,j) at TabC[k-1, j-1, i-1], TabB[k](i) at TabB[k-1, i-1],
TabA1(i) at TabA1[i-1]; every dimension's coordinate variable counts from 1. With --sample the values are also checked against the
sample's rule: value p of record r is 10000*r + p.
"""
import re
import sys

import netCDF4
import numpy as np

LINE = re.compile(r"^(TabA[12]|Tab[B-E])(?:\[(\d)\])?\((\d+)(?:,(\d+))?\) 0x([0-9a-f]{8}) ")
FIRST_RECORD = {"TabA1": 1, "TabA2": 2, "TabB": 3, "TabC": 9, "TabD": 15, "TabE": 21}


def main():
    netcdf_name, dump_name = sys.argv[1], sys.argv[2]
    sample = "--sample" in sys.argv[3:]
    dataset = netCDF4.Dataset(netcdf_name)
    arrays = {}
    coordinates = []
    for name, variable in dataset.variables.items():
        if name in dataset.dimensions:
            if not np.array_equal(variable[:], np.arange(1, len(dataset.dimensions[name]) + 1)):
                sys.exit(f"the coordinate variable {name} does not count from 1: {variable[:]}")
            coordinates.append(name)
            continue
        data = variable[:]
        masked = int(np.ma.count_masked(data))
        if masked:
            sys.exit(f"{name}: {masked} values masked")
        arrays[name] = np.ma.getdata(data).view(np.uint32)
    checked = 0
    with open(dump_name) as dump:
        for line in dump:
            match = LINE.match(line)
            if not match:
                sys.exit(f"unexpected dump line {line!r}")
            table, k, i, j, bits = match.groups()
            i = int(i)
            if table == "TabC":
                k, j = int(k), int(j)
                found = arrays["TabC"][k - 1, j - 1, i - 1]
                expected_value = 10000 * (8 + k) + (i - 1) * 39 + j
            elif k is not None:
                k = int(k)
                found = arrays[table][k - 1, i - 1]
                expected_value = 10000 * (FIRST_RECORD[table] + k - 1) + i
            else:
                found = arrays[table][i - 1]
                expected_value = 10000 * FIRST_RECORD[table] + i
            if int(found) != int(bits, 16):
                sys.exit(f"{line.split()[0]}: 0x{int(found):08x} in the export, {bits} in the dump")
            if sample and np.uint32(found).view(np.float32) != np.float32(expected_value):
                sys.exit(f"{line.split()[0]}: {np.uint32(found).view(np.float32)}, not {expected_value}")
            checked += 1
    shapes = " ".join(f"{name}{arrays[name].shape}" for name in arrays)
    print(f"checked {checked} values; coordinates {' '.join(sorted(coordinates))} count from 1; {shapes}")


main()
