"""`pip install .`: CMake builds the Python module and the `sorvel` program,
setuptools packs them with the package's Python files into a wheel. Debian 12
packages no CMake build backend for Python, so setuptools (python3-setuptools)
drives CMake here; offline, let pip use it:

    python3 -m venv --system-site-packages venv
    venv/bin/pip install --no-build-isolation .

SORVEL_CMAKE_BUILD_DIR names a configured build tree to take the targets from
(built there, not configured again); by default the package gets a build of
its own in build/pip, without tests and benchmarks.
"""

import os
import re
import shutil
import subprocess
import sys

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

ROOT = os.path.dirname(os.path.abspath(__file__))


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as cmake:
        return re.search(r"project\(ztSorvel VERSION ([0-9.]+)", cmake.read()).group(1)


def cmake_build_dir():
    given = os.environ.get("SORVEL_CMAKE_BUILD_DIR")
    if given:
        return given
    build = os.path.join(ROOT, "build", "pip")
    subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DSORVEL_BUILD_TESTS=OFF",
                           "-DSORVEL_BUILD_BENCH=OFF", "-DSORVEL_BUILD_PYTHON=ON",
                           "-DPython_EXECUTABLE=" + sys.executable])
    return build


class BuildWithCMake(build_py):
    """The package as the CMake build lays it out, with the program in bin/."""

    def run(self):
        super().run()
        build = cmake_build_dir()
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.check_call(["cmake", "--build", build, "--target", "sorvel", "sorvel_python_package", "-j", jobs])
        package = os.path.join(self.build_lib, "sorvel")
        shutil.copytree(os.path.join(build, "python", "sorvel"), package, dirs_exist_ok=True)
        os.makedirs(os.path.join(package, "bin"), exist_ok=True)
        shutil.copy2(os.path.join(build, "sorvel"), os.path.join(package, "bin", "sorvel"))


class CompiledDistribution(Distribution):
    """A wheel for this platform and interpreter: the package holds compiled code."""

    def has_ext_modules(self):
        return True


setup(version=version(), packages=["sorvel"], package_dir={"sorvel": "src/python/package"},
      cmdclass={"build_py": BuildWithCMake}, distclass=CompiledDistribution)
