"""Writes the dist-info of the package co2dta (METADATA, entry_points.txt,
top_level.txt) from pyproject.toml, through the build backend's own hook,
as a wheel carries it, and INSTALLER: the metadata has one source whichever
way the package is installed.

usage: metadata.py SOURCE_DIR OUTPUT_DIR VERSION
"""
import os
import pathlib
import shutil
import sys
import tempfile

source, output, version = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
os.chdir(source)
sys.path.insert(0, str(source))
from setuptools import build_meta  # noqa: E402  (after the chdir: the backend reads the cwd)

with tempfile.TemporaryDirectory() as scratch:
    name = build_meta.prepare_metadata_for_build_wheel(scratch)
    if name != f"co2dta-{version}.dist-info":
        sys.exit(f"metadata.py: the backend wrote {name}, not co2dta-{version}.dist-info")
    target = output / name
    shutil.rmtree(target, ignore_errors=True)
    output.mkdir(parents=True, exist_ok=True)
    shutil.copytree(pathlib.Path(scratch) / name, target)
(target / "INSTALLER").write_text("cmake\n")
