"""cmake --install puts a package that imports and converts on its own."""

import os
import subprocess
import sys

import pytest


def test_the_installed_package_converts(tmp_path):
    build = os.environ.get("TUNELARK_BUILD_DIR")
    if not build:
        pytest.skip("TUNELARK_BUILD_DIR is not set (CTest sets it)")
    subprocess.run(["cmake", "--install", build, "--prefix", str(tmp_path / "usr"),
                    "--component", "python"], check=True, capture_output=True)
    found = list((tmp_path / "usr").glob("lib/python3*/*-packages/tunelark"))
    assert len(found) == 1, found
    names = sorted(p.name for p in found[0].iterdir())
    assert "__init__.py" in names and "cluster.py" in names and "_engine.pyi" in names
    assert any(n.startswith("_engine.") and n.endswith(".so") for n in names)
    script = ("import tunelark, numpy as np; "
              "t = np.arange(11025) / 11025; "
              "print(tunelark.__file__); "
              "print(tunelark.convert(0.5 * np.sin(2 * np.pi * 440 * t), rate=11025).success)")
    env = dict(os.environ, PYTHONPATH=str(found[0].parent))
    done = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True,
                          cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [str(found[0] / "__init__.py"), "True"]
