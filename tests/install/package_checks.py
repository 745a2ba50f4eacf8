"""The installed Python package as its user meets it: imports co2dta from
SITE (a venv's site-packages, or a prefix's dist-packages on PYTHONPATH),
its version the one given (co2dat --version's), loads the sample, and finds
the engine through xarray and importlib.metadata's entry points, with the
distribution's metadata that of pyproject.toml. Run with bytecode writing on,
so that a removal has the byte code to clean up as well.

usage: python3 package_checks.py SITE VERSION SAMPLE
"""

import importlib.metadata
import pathlib
import re
import sys

import co2dta

site, version, sample = pathlib.Path(sys.argv[1]).resolve(), sys.argv[2], sys.argv[3]
problems = []


def check(holds, what):
    """Notes a check that does not hold."""
    if not holds:
        problems.append(what)


check(pathlib.Path(co2dta.__file__).resolve().is_relative_to(site), f"co2dta comes from {co2dta.__file__}, not {site}")
check(co2dta.__version__ == version, f"co2dta.__version__ is {co2dta.__version__}, co2dat --version {version}")
check(importlib.metadata.version("co2dta") == version,
      f"importlib.metadata says version {importlib.metadata.version('co2dta')}, not {version}")

tables = co2dta.load(sample)
check(float(tables["TabC[1]"][1, 0]) == 90040 and tables["TabC"].shape == (6, 39, 39),
      "the sample's TabC[1](2, 1) is not 90040 or TabC is not (6, 39, 39)")

metadata = importlib.metadata.metadata("co2dta")
requires = sorted(re.sub(r"[\s'\"]", "", line) for line in importlib.metadata.requires("co2dta") or [])
check(requires == ["dask;extra==xarray", "numpy", "xarray;extra==xarray"], f"Requires-Dist is {requires}")
check(metadata["Name"] == "co2dta" and "xarray" in (metadata.get_all("Provides-Extra") or []),
      "the metadata names another distribution or no xarray extra")

entries = [entry for entry in importlib.metadata.entry_points(group="xarray.backends") if entry.name == "co2dta"]
check([entry.value for entry in entries] == ["co2dta.xarray_backend:Co2dtaBackendEntrypoint"],
      f"the xarray.backends entry points named co2dta are {entries}")

import xarray  # noqa: E402  (the engine is looked up once the package is known to import)

check("co2dta" in xarray.backends.list_engines(), f"xarray's engines are {sorted(xarray.backends.list_engines())}")
with xarray.open_dataset(sample) as ds:
    check(float(ds.TabC.sel(set=3, j=7, i=12)) == 110436, "xarray's TabC.sel(set=3, j=7, i=12) is not 110436")

if problems:
    sys.exit("package_checks: " + "; ".join(problems))
print(f"package_checks: co2dta {version} from {site}: every check passed")
