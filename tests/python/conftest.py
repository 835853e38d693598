"""The proctex package of a build tree (PROCTEX_BUILD_DIR, default build/ci), its texhost and test plug-ins."""
import os
import pathlib
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("PROCTEX_BUILD_DIR", ROOT / "build" / "ci")).resolve()
sys.path.insert(0, str(BUILD / "python"))
# Dask's worker processes import the package too.
os.environ["PYTHONPATH"] = os.pathsep.join([str(BUILD / "python")] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p])


@pytest.fixture(scope="session")
def build_dir() -> pathlib.Path:
    return BUILD


@pytest.fixture(scope="session")
def texhost() -> str:
    path = BUILD / "host" / "texhost"
    assert path.is_file(), f"no texhost in {BUILD}: build the ci preset first"
    return str(path)


@pytest.fixture(scope="session")
def bad_plugin():
    def path(fault: str) -> str:
        p = BUILD / "bad_plugins" / f"bad_{fault}.so"
        assert p.is_file(), f"{p} is not built (cmake --build --preset ci --target bad_{fault})"
        return str(p)
    return path


@pytest.fixture()
def texhost_env(texhost, tmp_path):
    """The environment of a user's shell with the build tree's texhost on the PATH, working in tmp_path."""
    env = dict(os.environ)
    env["PATH"] = str(pathlib.Path(texhost).parent) + os.pathsep + env["PATH"]
    return env
