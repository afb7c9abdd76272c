"""The psdfilter Python package, built offline from this repository with
the machine's own setuptools and pybind11 (Debian's python3-setuptools and
pybind11-dev): `pip install .` in a virtual environment made with
`python3 -m venv --system-site-packages`. CMake builds the native module
with the filter, the kernel library and the host library beside it in the
package, so that an installed package or a wheel needs nothing else."""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version() -> str:
    """The one version number, as CMakeLists.txt sets it."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(psdfilter VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        package = os.path.abspath(os.path.dirname(self.get_ext_fullpath(ext.name)))
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.check_call(
            ["cmake", "-S", ROOT, "-B", build, *generator, "-DCMAKE_BUILD_TYPE=Release", "-DPSD_BUILD_TESTS=OFF",
             f"-DPython_EXECUTABLE={sys.executable}", f"-DPSD_PYTHON_PACKAGE_DIR={package}"])
        subprocess.check_call(["cmake", "--build", build, "--target", "_psdfilter"])


setup(
    name="psdfilter",
    version=project_version(),
    description="Photoshop documents as numpy arrays and through Pillow, at the document filter's speed",
    packages=["psdfilter"],
    package_dir={"psdfilter": "python/psdfilter"},
    package_data={"psdfilter": ["py.typed"]},
    ext_modules=[Extension("psdfilter._psdfilter", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    install_requires=["numpy"],
    zip_safe=False,
)
