"""The extension module co2dta._co2dta, built by CMake, the project's one
build description: build_ext configures the project with the Python that
runs the build, builds the target python alone and takes the module it
makes. The version is the project's, from CMakeLists.txt; the rest of the
metadata is in pyproject.toml."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.egg_info import egg_info

source_dir = pathlib.Path(__file__).resolve().parent


def project_version():
    """The VERSION of CMakeLists.txt's project(), the one version of the project."""
    text = (source_dir / "CMakeLists.txt").read_text()
    found = re.search(r"^project\(co2dta\s+VERSION\s+([0-9.]+)", text, re.MULTILINE)
    if not found:
        sys.exit("setup.py: CMakeLists.txt has no project(co2dta VERSION ...)")
    return found.group(1)


class CMakeExtension(Extension):
    """An extension whose sources CMake knows: it has none of its own here."""

    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    """Builds each CMakeExtension with CMake, in a build directory under build_temp."""

    def build_extension(self, ext):
        if not isinstance(ext, CMakeExtension):
            return super().build_extension(ext)
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(source_dir), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                     f"-DPython_EXECUTABLE={sys.executable}", "-DCO2DTA_BUILD_TESTS=OFF",
                     "-DCO2DTA_BUILD_TOOLS=OFF", "-DCO2DTA_INSTALL=OFF"]
        if shutil.which("ninja") and not (build_dir / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "python"], check=True)
        built = sorted((build_dir / "python" / "co2dta").glob("_co2dta*.so"))
        if len(built) != 1:
            sys.exit(f"setup.py: CMake made {len(built)} extension modules in {build_dir}/python/co2dta, not one")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


class EggInfo(egg_info):
    """Writes the egg-info setuptools makes on its way into its build directory,
    not beside the package in the sources."""

    def initialize_options(self):
        super().initialize_options()
        self.egg_base = "build"

    def finalize_options(self):
        os.makedirs(self.egg_base, exist_ok=True)
        super().finalize_options()


setup(version=project_version(), ext_modules=[CMakeExtension("co2dta._co2dta")],
      cmdclass={"build_ext": CMakeBuild, "egg_info": EggInfo})
