"""A Python session of the wider suite: imports co2dta from the installed
prefix, checks every TabC value of the sample (TabC[k](i, j) is
10000 * (8 + k) + (i - 1) * 39 + j) and what a short and a missing file
raise; finds the installed distribution through importlib.metadata and pip,
its version that of co2dat --version, and with xarray its engine among
xarray's; prints a few lines of what it saw.

usage: python3 python_consumer.py PREFIX SAMPLE SHORT_FILE MISSING_FILE
"""

import importlib.metadata
import importlib.util
import pathlib
import subprocess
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

version = importlib.metadata.version("co2dta")
tool = subprocess.run([f"{prefix}/bin/co2dat", "--version"], capture_output=True, text=True).stdout
check(version == co2dta.__version__ and tool == f"co2dat {version}\n",
      f"importlib.metadata says {version}, co2dta.__version__ {co2dta.__version__}, co2dat --version {tool!r}")
distribution = importlib.metadata.distribution("co2dta")
check(pathlib.Path(distribution.locate_file("co2dta/__init__.py")).resolve() == pathlib.Path(co2dta.__file__).resolve(),
      "the distribution's files are not the package's")
check(distribution.read_text("INSTALLER") == "cmake\n", "INSTALLER does not say cmake")
check(all(entry.hash is not None for entry in distribution.files if entry.name != "RECORD"),
      "RECORD leaves a file without its hash")
print(f"distribution co2dta {version}: {len(distribution.files)} files in its RECORD")
if importlib.util.find_spec("pip"):
    shown = subprocess.run([sys.executable, "-m", "pip", "show", "co2dta"], capture_output=True, text=True)
    check(shown.returncode == 0 and f"Version: {version}\n" in shown.stdout, f"pip show co2dta: {shown.stdout}")
if importlib.util.find_spec("xarray"):
    import xarray

    engines = xarray.backends.list_engines()
    check("co2dta" in engines, f"xarray's engines are {sorted(engines)}")
    ds = xarray.open_dataset(sample)
    selected = float(ds.TabC.sel(set=3, j=7, i=12))
    check(selected == 110436, f"xarray's TabC.sel(set=3, j=7, i=12) is {selected}, not TabC[3](12, 7)")
    print(f"xarray opens {sample} with the engine co2dta: TabC.sel(set=3, j=7, i=12) = {selected}")
else:
    print("xarray is not installed: its engine registry not tried")
print(f"pip show co2dta: {'Version: ' + version if importlib.util.find_spec('pip') else 'not tried'}")

if problems:
    sys.exit("python_consumer: " + "; ".join(problems))
print("python_consumer: every check passed")
