"""Renders past one machine with Dask: a ``dask.array`` whose chunks are crop tiles rendered on the workers.

    >>> import proctex.dask
    >>> from dask.distributed import Client
    >>> client = Client("scheduler:8786")                      # or Client(LocalCluster(...))
    >>> image = proctex.dask.render("vaportex", 16384, chunks=2048, params={"Noise Depth": 6}, seed=1)
    >>> image.to_zarr("clouds.zarr")                            # or image.mean().compute(), image[:512].compute()

Each chunk is ``Texture.render(size, crop=(x, y, w, h), ...)`` of its window: exactly those pixels of the whole
render (the crop's guarantee), so the array equals one render of the whole image bit for bit, whatever the chunking
and wherever each chunk runs. A chunk is a pure function of its arguments: a worker that dies is replaced and its
chunks rendered again, with the same pixels. Each worker process opens the plug-in once and keeps it.
"""

from __future__ import annotations

import functools
from typing import Any, Optional, Union

import dask.array
import numpy
from dask.base import tokenize
from dask.highlevelgraph import HighLevelGraph

import proctex

__all__ = ["render"]


@functools.lru_cache(maxsize=16)
def _texture(plugin: str, isolated: bool) -> proctex.Texture:
    return proctex.open(plugin, isolated=isolated)


def _tile(plugin: str, isolated: bool, size: tuple[int, int], crop: tuple[int, int, int, int],
          settings: tuple) -> numpy.ndarray:
    """One chunk: the crop window of the whole image, rendered where this task runs."""
    return _texture(plugin, isolated).render(size, crop=crop, **dict(settings))


def _splits(total: int, chunk: int) -> tuple[int, ...]:
    full, rest = divmod(total, chunk)
    return (chunk,) * full + ((rest,) if rest else ())


def render(plugin: str, size: Union[int, tuple[int, int]], chunks: Union[int, tuple[int, int]] = 2048, *,
           isolated: bool = True, params: Optional[dict] = None, **settings: Any) -> dask.array.Array:
    """The value image of ``plugin`` at ``size`` (N or (width, height)) as a lazy float32 array of shape (H, W).

    ``chunks``: the tile size, N or (width, height) (at most 32768 on a side, 2**28 pixels); the image may be up
    to 1048576 on a side. ``params`` and the other keywords are those of :meth:`proctex.Texture.render` (not
    ``crop``, ``normals`` or ``colour``: the array holds the value). ``plugin`` is a name or a path that every
    worker can open; ``isolated`` as in :func:`proctex.open`.

    Bad keywords are refused here, before anything is sent to a worker: one 1 x 1 tile is rendered locally to
    check them.
    """
    for refused in ("crop", "normals", "colour"):
        if refused in settings:
            raise TypeError(f"proctex.dask.render takes no {refused}= (the array holds the value image)")
    width, height = (size, size) if isinstance(size, int) and not isinstance(size, bool) else tuple(size)
    chunk_w, chunk_h = (chunks, chunks) if isinstance(chunks, int) and not isinstance(chunks, bool) else tuple(chunks)
    if params is not None:
        settings["params"] = params
    # The settings are checked by the engine itself, once, on a one-pixel crop of this very image.
    _texture(plugin, isolated).render((width, height), crop=(0, 0, 1, 1), **settings)
    if not (isinstance(chunk_w, int) and isinstance(chunk_h, int)) or chunk_w < 1 or chunk_h < 1:
        raise ValueError(f"bad chunks {chunks!r} (a tile size N or (width, height), each 1 or more)")
    frozen = tuple(sorted(settings.items(), key=lambda kv: kv[0]))
    frozen = tuple((k, tuple(sorted(v.items())) if isinstance(v, dict) else v) for k, v in frozen)
    rows, cols = _splits(height, chunk_h), _splits(width, chunk_w)
    name = "proctex-render-" + tokenize(plugin, isolated, width, height, chunk_w, chunk_h, frozen)
    graph = {}
    y = 0
    for j, h in enumerate(rows):
        x = 0
        for i, w in enumerate(cols):
            graph[(name, j, i)] = (_tile, plugin, isolated, (width, height), (x, y, w, h), _thaw(frozen))
            x += w
        y += h
    layer = HighLevelGraph.from_collections(name, graph, dependencies=())
    return dask.array.Array(layer, name, chunks=(rows, cols), dtype=numpy.float32)


def _thaw(frozen: tuple) -> tuple:
    """The settings as render() takes them (params back to a dict), still a tuple so the graph can hold them."""
    return tuple((k, dict(v) if k == "params" else v) for k, v in frozen)
