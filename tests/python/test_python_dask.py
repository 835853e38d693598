"""proctex.dask on a real dask.distributed cluster: worker processes on this machine, as on many."""
import os
import signal
import time

import numpy
import pytest

import proctex
import proctex.dask

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True, dashboard_address=None,
                                       worker_dashboard_address=None)
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


SETTINGS = dict(params={"Noise Depth": 4, "Tiles X": 3}, seed=3)


def test_sixteen_chunks_equal_one_render(client):
    whole = proctex.open("masontex").render(4096, **SETTINGS)
    image = proctex.dask.render("masontex", 4096, chunks=1024, **SETTINGS)
    assert image.numblocks == (4, 4) and image.dtype == numpy.float32
    tiles = client.compute(image).result()
    assert numpy.array_equal(tiles.view(numpy.uint32), whole.view(numpy.uint32))


def test_uneven_chunks_and_a_reduction(client):
    whole = proctex.open("graintex").render((1000, 700), params={"OSA": 3}, seed=9)
    image = proctex.dask.render("graintex", (1000, 700), chunks=(300, 256), params={"OSA": 3}, seed=9)
    assert image.chunks == ((256, 256, 188), (300, 300, 300, 100))
    assert numpy.array_equal(client.compute(image).result().view(numpy.uint32), whole.view(numpy.uint32))
    assert client.compute(image.max()).result() == whole.max()


def test_a_killed_worker_is_replaced_and_its_chunks_rendered_again(client):
    whole = proctex.open("vaportex").render(4096, **{"params": {"Noise Depth": 6}})
    image = proctex.dask.render("vaportex", 4096, chunks=1024, params={"Noise Depth": 6})
    future = client.compute(image)
    # Wait until chunks are being rendered, then kill (SIGKILL) a worker process that is rendering one.
    deadline = time.monotonic() + 60
    victim = None
    while victim is None and time.monotonic() < deadline:
        busy = {w: tasks for w, tasks in client.processing().items() if tasks}
        if busy:
            victim = next(iter(busy))
        else:
            time.sleep(0.01)
    assert victim is not None, "no chunk was ever being rendered"
    pid = client.run(os.getpid, workers=[victim])[victim]
    os.kill(pid, signal.SIGKILL)
    result = future.result(timeout=120)
    assert numpy.array_equal(result.view(numpy.uint32), whole.view(numpy.uint32))
    assert victim not in client.scheduler_info()["workers"]


def test_bad_settings_are_refused_before_anything_is_sent():
    with pytest.raises(ValueError, match="bad seed"):
        proctex.dask.render("masontex", 4096, seed=-4)
    with pytest.raises(TypeError):
        proctex.dask.render("masontex", 4096, normals="height")
    with pytest.raises(ValueError, match="chunks"):
        proctex.dask.render("masontex", 4096, chunks=0)
