"""Builds the engine of the Python module with the project's CMake.

The package's Python files come from python/tunelark; the extension
tunelark._engine is the CMake target tunelark_python, built for the
interpreter that runs this build and copied into the package.
"""

import os
import pathlib
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

TOP = pathlib.Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        subprocess.run(
            ["cmake", "-S", str(TOP), "-B", str(build_dir), "-G", "Ninja",
             "-DCMAKE_BUILD_TYPE=Release", "-DPython3_EXECUTABLE=" + sys.executable,
             "-DTUNELARK_BUILD_UI=OFF", "-DTUNELARK_BUILD_AUDIO=OFF",
             "-DTUNELARK_BUILD_BENCH=OFF", "-DTUNELARK_BUILD_TESTS=OFF"],
            check=True)
        jobs = str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "tunelark_python",
                        "-j", jobs], check=True)
        built = build_dir / "python" / "tunelark" / pathlib.Path(self.get_ext_filename(ext.name)).name
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))


setup(ext_modules=[Extension("tunelark._engine", sources=[])],
      cmdclass={"build_ext": CMakeBuild},
      # Beside the project's own build folders, not inside build/.
      options={"build": {"build_base": "build-python"}})
