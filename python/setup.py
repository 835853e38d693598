"""Builds the proctex package's engine (_proctex) with CMake for the interpreter running pip:

    pip install ./python --no-build-isolation        # from the repository root, in a venv or for the user

The module is self-contained (the host library is linked in). texhost and the plug-ins come from ./scripts/preview:
a package built this way finds them through the texhost on the PATH (proctex/_paths_on_path.py)."""
import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent.parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG",
                        "-DTEXTURE_BUILD_TESTS=OFF", "-DTEXTURE_BUILD_BENCH=OFF", f"-DPROCTEX_PYTHON={sys.executable}"],
                       check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_proctex"], check=True)
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        built = build / "python" / "proctex" / target.name
        if not built.is_file():
            sys.exit(f"CMake built no {built.name}: is pybind11-dev installed, and python3-dev for {sys.executable}?")
        shutil.copy2(built, target)


setup(ext_modules=[Extension("proctex._proctex", sources=[])], cmdclass={"build_ext": CMakeBuild})
