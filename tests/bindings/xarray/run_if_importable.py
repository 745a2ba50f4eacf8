"""Runs a Python script as its own program if the modules it needs import, else exits 77 (skipped).

usage: run_if_importable.py MODULE[,MODULE...] SCRIPT [ARGUMENT...]
"""
import importlib.util
import runpy
import sys

missing = [name for name in sys.argv[1].split(",") if importlib.util.find_spec(name) is None]
if missing:
    print(f"skipped: {', '.join(missing)} not installed (bash scripts/setup-deps installs them)")
    sys.exit(77)
sys.argv = sys.argv[2:]
runpy.run_path(sys.argv[0], run_name="__main__")
