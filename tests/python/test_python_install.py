"""The package as installed: cmake --install of texhost, the plug-ins and the package into a fresh prefix, then the
README's line with Debian's interpreter, nothing of the build tree on its paths."""
import os
import subprocess
import sys

import numpy

import proctex


def test_installed_package_renders_from_its_own_prefix(build_dir, tmp_path):
    prefix = tmp_path / "prefix"
    for component in ("runtime", "plugins", "python"):
        subprocess.run(["cmake", "--install", str(build_dir), "--prefix", str(prefix), "--component", component],
                       check=True, capture_output=True)
    site = next(prefix.glob("lib/python3*/*-packages"))
    assert (site / "proctex" / "__init__.pyi").is_file() and (site / "proctex" / "py.typed").is_file()
    env = {"PATH": "/usr/bin:/bin", "HOME": str(tmp_path), "PYTHONPATH": str(site)}
    line = "import proctex; print(proctex.open('masontex').render(256).mean())"
    out = subprocess.run([sys.executable, "-c", line], env=env, cwd=tmp_path, capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    expected = proctex.open("masontex").render(256).mean()
    assert numpy.float32(out.stdout.strip()) == expected
    # It ran from the prefix: its texhost, plug-ins and presets.
    where = subprocess.run([sys.executable, "-c", "import proctex; t = proctex.open('masontex'); "
                            "print(proctex.__file__, proctex._texhost(), t.path, len(t.presets))"],
                           env=env, cwd=tmp_path, capture_output=True, text=True, check=True).stdout.split()
    assert all(p.startswith(str(prefix)) for p in where[:3]) and int(where[3]) >= 3
