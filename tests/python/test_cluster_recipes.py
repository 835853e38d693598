"""The cluster recipes of docs/cluster.md, run as written: the Slurm array job on a single-node Slurm started
here, and the GNU parallel line on this machine (-S :). The joined tiles equal the whole render."""
import os
import pathlib
import re
import subprocess
import time

import numpy
import pytest

import local_slurm
from images import read_png

ROOT = pathlib.Path(__file__).resolve().parents[2]
SLURM_SCRIPT = ROOT / "scripts" / "cluster" / "slurm-render.sh"
PARALLEL_SCRIPT = ROOT / "scripts" / "cluster" / "parallel-render.sh"
TILES, TILE = 4, 48


def whole_render(env, folder):
    """The whole image, rendered at once with the options the recipes use."""
    size = TILES * TILE
    subprocess.run(["texhost", "render", "vaportex", "-p", "Noise Depth=6", "--size", f"{size}x{size}", "--seed",
                    "1", "-q", "-o", str(folder / "whole.png")], env=env, check=True)
    return read_png(str(folder / "whole.png"))


def joined_tiles(folder):
    names = sorted((folder / "tiles").glob("*.png"))
    assert [p.name for p in names] == [f"{i:03d}.png" for i in range(TILES * TILES)]
    tiles = [read_png(str(p)) for p in names]
    assert all(t.shape == (TILE, TILE) for t in tiles)
    return numpy.block([tiles[r * TILES:(r + 1) * TILES] for r in range(TILES)])


@pytest.fixture(scope="module")
def slurm(tmp_path_factory):
    why = local_slurm.missing()
    if why:
        pytest.skip(why)
    cluster = local_slurm.LocalSlurm(tmp_path_factory.mktemp("slurm"))
    try:
        cluster.start()
        yield cluster
    finally:
        cluster.stop()


def wait_for_job(env, job, timeout=120):
    """The states of the job's array tasks once none is still pending or running (scontrol: no accounting here;
    sbatch --wait would do, but polls at intervals of many seconds)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        out = subprocess.run(["scontrol", "-o", "show", "job", job], env=env, capture_output=True, text=True,
                             check=True).stdout
        states = re.findall(r"JobState=(\S+)", out)
        if states and all(s in ("COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY")
                          for s in states):
            return out
        time.sleep(0.2)
    raise TimeoutError(f"job {job} did not finish")


def test_slurm_array_recipe_joined_equals_the_whole_render(slurm, texhost_env, tmp_path):
    env = slurm.env({**texhost_env, "TILES": str(TILES), "TILE": str(TILE)})
    r = subprocess.run(["sbatch", "--parsable", f"--array=0-{TILES * TILES - 1}", "--cpus-per-task=1",
                        f"--chdir={tmp_path}", "--output=slurm-%A_%a.out", str(SLURM_SCRIPT)],
                       env=env, capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stdout + r.stderr + slurm.logs()
    job = r.stdout.strip().split(";")[0]
    tasks = wait_for_job(env, job)
    assert tasks.count("JobState=COMPLETED") == TILES * TILES, tasks + slurm.logs()
    assert re.findall(r"ExitCode=(\S+)", tasks) == ["0:0"] * TILES * TILES
    assert numpy.array_equal(joined_tiles(tmp_path), whole_render(env, tmp_path))


def test_slurm_script_defaults_are_the_documented_grid():
    # sbatch reads its options from the #SBATCH lines: the default array covers the default 16 x 16 tiles.
    text = SLURM_SCRIPT.read_text()
    assert "#SBATCH --array=0-255 " in text and "TILES=${TILES:-16}" in text


def test_gnu_parallel_line_joined_equals_the_whole_render(texhost_env, tmp_path):
    env = {**texhost_env, "TILES": str(TILES), "TILE": str(TILE), "HOSTS": ":"}
    subprocess.run([str(PARALLEL_SCRIPT)], env=env, cwd=tmp_path, check=True, stdin=subprocess.DEVNULL, timeout=120)
    assert numpy.array_equal(joined_tiles(tmp_path), whole_render(env, tmp_path))


@pytest.mark.parametrize("script", [SLURM_SCRIPT, PARALLEL_SCRIPT], ids=lambda p: p.name)
def test_the_cluster_page_shows_the_scripts_as_they_are(script):
    page = (ROOT / "docs" / "cluster.md").read_text()
    assert "```sh\n" + script.read_text() + "```" in page, f"docs/cluster.md does not show {script.name} verbatim"
