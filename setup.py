"""Builds the extension module with the project's CMake build."""

import os
import shutil
import subprocess
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[], py_limited_api=True)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        subprocess.run(
            [
                "cmake", "-G", "Ninja", "-S", str(ROOT), "-B", str(build_dir),
                "-DCMAKE_BUILD_TYPE=Release",
                "-DVELLUM_BUILD_TESTS=OFF",
                "-DVELLUM_COMPILE_PY=OFF",
                f"-DVELLUM_MODULE_DIR={target.parent}",
            ],
            check=True,
        )
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_vellum",
                        "-j", str(os.cpu_count() or 1)], check=True)
        built = target.parent / "_vellum.abi3.so"
        if built != target:
            built.replace(target)
        # The qpdf side of appending, which the module loads from beside itself.
        shutil.copy2(build_dir / "libvellum_append.so", target.parent / "libvellum_append.so")


setup(
    ext_modules=[CMakeExtension("vellum._vellum")],
    cmdclass={"build_ext": CMakeBuild},
)
