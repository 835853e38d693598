"""Procedural texture plug-ins as NumPy arrays.

``proctex`` renders the texture plug-ins that ``texhost`` loads, with texhost's own engine (C++): the same
numbers as ``texhost render -o x.exr`` writes, bit for bit.

    >>> import proctex
    >>> tex = proctex.open("masontex")
    >>> value = tex.render(256, preset="red brick")            # float32, 256 x 256, row 0 at the top
    >>> out = tex.render(256, normals="height")                 # Channels(value, normal, colour)
    >>> values, normals = tex.evaluate(points)                  # points: float32, shape (N, 3)

Plug-ins run in a texhost worker process by default, so a plug-in that crashes or hangs raises
:class:`PluginCrashed` or :class:`TimeLimit` instead of ending the interpreter; ``open(..., isolated=False)``
loads it into this process for the least overhead. Every setting is read by texhost's own parsers: a bad value
raises ``ValueError`` with the words of the command line, a value of the wrong type ``TypeError``.

``proctex.dask.render`` cuts a large render into crop tiles for Dask workers.
"""

from __future__ import annotations

import difflib
import json
import os
import warnings
from typing import Any, Mapping, NamedTuple, Optional, Sequence, Union

import numpy

__all__ = [
    "Channels",
    "LoadError",
    "PluginCrashed",
    "Texture",
    "TimeLimit",
    "open",
    "plugins",
    "setting_keys",
]


class PluginCrashed(RuntimeError):
    """The plug-in crashed, or ended its process, while it rendered or evaluated; the interpreter goes on."""


class TimeLimit(TimeoutError):
    """The plug-in ran past ``time_limit`` seconds; its process was stopped."""


class LoadError(ValueError):
    """The file is not a usable texture plug-in (missing, not a shared library, malformed)."""


try:
    from . import _paths  # noqa: E402  (the texhost and folders of this build or install, written by CMake)
except ImportError:  # built by pip alone: the texhost on the PATH
    from . import _paths_on_path as _paths  # noqa: E402
from . import _proctex  # noqa: E402

_proctex.set_errors(PluginCrashed, TimeLimit, LoadError)


class Channels(NamedTuple):
    """What ``Texture.render`` returns when normals or colour are asked for."""

    value: numpy.ndarray  #: float32, (H, W): the plug-in's value, as returned
    normal: Optional[numpy.ndarray]  #: float32, (H, W, 3): the bump normal, or None
    colour: Optional[numpy.ndarray]  #: float32, (H, W, 3): the ramp's linear-light colour, or None


def _texhost() -> str:
    return os.environ.get("PROCTEX_TEXHOST", _paths.TEXHOST)


def _plugin_dirs() -> list[str]:
    extra = [d for d in os.environ.get("PROCTEX_PLUGIN_PATH", "").split(os.pathsep) if d]
    return extra + [_paths.PLUGIN_DIR]


def _plugin_files() -> dict[str, str]:
    """Every plug-in file in the plug-in folders by name (the file name without .so); the first folder wins."""
    found: dict[str, str] = {}
    for folder in _plugin_dirs():
        if os.path.isdir(folder):
            for path in _proctex.find_plugins(folder):
                found.setdefault(os.path.splitext(os.path.basename(path))[0], path)
    return dict(sorted(found.items()))


def _resolve(name: str, isolated: bool) -> str:
    """The file a name means: a path as given; else a plug-in of that file name, then display name, any case."""
    if not isinstance(name, (str, os.PathLike)):
        raise TypeError(f"a plug-in is named by a str or a path, not {type(name).__name__}")
    name = os.fspath(name)
    if not name:
        raise ValueError("no plug-in given")
    if "/" in name or os.path.isfile(name):
        return name
    known = _plugin_files()
    wanted = name[:-3] if name.endswith(".so") else name
    if wanted in known:
        return known[wanted]
    for stem, path in known.items():
        if stem.lower() == wanted.lower():
            return path
    for stem, path in known.items():
        try:
            if _engine(path, isolated).display_name.lower() == wanted.lower():
                return path
        except (LoadError, PluginCrashed, TimeLimit):
            pass  # a file that does not load is found by its file name only
    close = difflib.get_close_matches(wanted.lower(), [k.lower() for k in known], n=1)
    hint = f" (did you mean '{close[0]}'?)" if close else ""
    raise ValueError(f"no plug-in named '{name}'{hint}; plug-ins: {', '.join(known) or 'none found'}")


def _engine(path: str, isolated: bool, load_time_limit: float = 60.0) -> Any:
    return _proctex.Texture(path, _texhost() if isolated else "", _paths.PRESETS_DIR, load_time_limit)


# ---- Keyword arguments as the text texhost's parsers read --------------------------------------------------------


def _number(keyword: str, v: Any) -> str:
    if isinstance(v, bool) or not isinstance(v, (int, float, numpy.integer, numpy.floating)):
        raise TypeError(f"{keyword} takes numbers, not {type(v).__name__}")
    # repr() is the shortest text that reads back as the same double: the parser sees the exact number.
    return repr(float(v)) if isinstance(v, (float, numpy.floating)) else str(int(v))


def _whole(keyword: str, v: Any) -> str:
    if isinstance(v, bool) or not isinstance(v, (int, numpy.integer)):
        raise TypeError(f"{keyword} takes a whole number, not {type(v).__name__}")
    return str(int(v))


def _numbers(keyword: str, v: Any, count: int, whole: bool = False) -> str:
    if isinstance(v, str):
        return v
    if not isinstance(v, (Sequence, numpy.ndarray)) or len(v) != count:
        raise TypeError(f"{keyword} takes {count} numbers")
    return ",".join((_whole if whole else _number)(keyword, x) for x in v)


def _size(v: Any) -> str:
    if isinstance(v, (Sequence, numpy.ndarray)) and not isinstance(v, str):
        if len(v) != 2:
            raise TypeError("size takes N or (width, height)")
        return f"{_whole('size', v[0])}x{_whole('size', v[1])}"
    return _whole("size", v)


def _switch(keyword: str, v: Any) -> str:
    if not isinstance(v, (bool, numpy.bool_)):
        raise TypeError(f"{keyword} takes True or False, not {type(v).__name__}")
    return "1" if v else "0"


def _text(keyword: str, v: Any) -> str:
    if isinstance(v, (int, numpy.integer)) and not isinstance(v, bool):
        return str(int(v))
    if not isinstance(v, str):
        raise TypeError(f"{keyword} takes a str, not {type(v).__name__}")
    return v


# keyword: (the key table's key, how the keyword's value becomes its text)
_SETTINGS = {
    "size": ("size", _size),
    "crop": ("crop", lambda v: _numbers("crop", v, 4, whole=True)),
    "region": ("region", lambda v: _numbers("region", v, 4)),
    "z": ("z", lambda v: _number("z", v)),
    "subtype": ("subtype", lambda v: _text("subtype", v)),
    "seed": ("seed", lambda v: _whole("seed", v)),
    "aa": ("antialias", lambda v: _switch("aa", v)),
    "threads": ("threads", lambda v: _whole("threads", v)),
    "time_limit": ("time-limit", lambda v: _number("time_limit", v)),
    "ramp": ("ramp", lambda v: _text("ramp", v)),
    "value_range": ("value-range", lambda v: _numbers("value_range", v, 2)),
}


def _settings(given: Mapping[str, Any]) -> list[tuple[str, str, str]]:
    return [(_SETTINGS[k][0], k, _SETTINGS[k][1](v)) for k, v in given.items() if v is not None]


def _assignments(params: Optional[Mapping[str, Any]]) -> list[str]:
    if params is None:
        return []
    if not isinstance(params, Mapping):
        raise TypeError("params takes a dict of display name to value, e.g. {'Tiles X': 4}")
    out = []
    for name, v in params.items():
        if not isinstance(name, str):
            raise TypeError(f"parameter names are str, not {type(name).__name__}")
        if isinstance(v, (bool, numpy.bool_)):
            text = "on" if v else "off"
        elif isinstance(v, str):
            text = v
        else:
            text = _number(f"parameter '{name}'", v)
        out.append(f"{name}={text}")
    return out


def _warn(messages: list) -> None:
    for m in messages:
        warnings.warn(m, stacklevel=3)


# ---- Textures -------------------------------------------------------------------------------------------------


class Texture:
    """One plug-in, kept loaded between calls (in its worker process, or in this one).

    Attributes: ``name`` (the file name without .so), ``path``, ``display_name``, ``subtypes``, ``params`` (one dict
    per parameter: slot, kind, name, default, min, max, tip, description ...), ``presets`` (one dict per look),
    ``descriptor`` (all of it, the data of ``texhost info --json``), ``isolated``.
    """

    def __init__(self, path: str, isolated: bool = True, load_time_limit: float = 60.0):
        self.path = path
        self.isolated = bool(isolated)
        self._load_time_limit = load_time_limit
        self._engine = _engine(path, self.isolated, load_time_limit)
        self.descriptor: dict = json.loads(self._engine.describe())
        self.name = os.path.splitext(os.path.basename(path))[0]
        self.display_name: str = self.descriptor["display_name"]
        self.subtypes: list[str] = self.descriptor["subtypes"]
        self.params: list[dict] = self.descriptor["params"]
        self.presets: list[dict] = self.descriptor["presets"]

    def __repr__(self) -> str:
        where = "worker process" if self.isolated else "in-process"
        return f"<proctex.Texture {self.display_name} ({self.path}, {where})>"

    def __reduce__(self):
        # Sent to another process (a Dask worker) as its file and mode; it is opened again there.
        return (Texture, (self.path, self.isolated, self._load_time_limit))

    def render(
        self,
        size: Union[int, tuple[int, int]] = 512,
        *,
        region: Optional[Sequence[float]] = None,
        z: Optional[float] = None,
        subtype: Union[str, int, None] = None,
        params: Optional[Mapping[str, Any]] = None,
        preset: Optional[str] = None,
        seed: Optional[int] = None,
        aa: Optional[bool] = None,
        normals: Optional[str] = None,
        colour: bool = False,
        ramp: Optional[str] = None,
        value_range: Optional[Sequence[float]] = None,
        crop: Optional[Sequence[int]] = None,
        threads: Optional[int] = None,
        time_limit: Optional[float] = None,
    ) -> Union[numpy.ndarray, Channels]:
        """Renders an image of the texture; the value array, or ``Channels`` when normals or colour are asked for.

        The value is float32 of shape (H, W), row 0 at the top (the largest y), the same numbers as
        ``texhost render ... -o x.exr`` writes. Every keyword is the ``texhost render`` option of that name:

        - ``size``: N for N x N, or (width, height); ``crop``: (x, y, w, h), only that window of the image, the
          same pixels as in the whole render (then size may be up to 1048576 on a side);
        - ``region``: (x0, y0, x1, y1) of texture space (default -1, -1, 1, 1); ``z``: the plane's z;
        - ``subtype``: a name or an index; ``params``: {display name: value}, as ``-p NAME=VALUE``;
          ``preset``: a look to start from (``texhost info`` lists them), changed by the other keywords;
        - ``seed``: the oversampling jitter's seed; ``aa``: pass each pixel's extent (default True);
        - ``normals``: "height" (the value's slope) or "analytic" (the plug-in's bump normal), or None;
        - ``colour``: also return the colour through ``ramp`` (or the preset's), mapped by ``value_range``;
        - ``threads``: 0 for every core (default); ``time_limit``: seconds, past which :class:`TimeLimit`.

        Raises ``ValueError`` (the command line's message) for a bad value, ``TypeError`` for a wrong type,
        :class:`PluginCrashed` and :class:`TimeLimit` for a plug-in that fails in its worker process.
        """
        settings = _settings(dict(size=size, crop=crop, region=region, z=z, subtype=subtype, seed=seed, aa=aa,
                                  threads=threads, time_limit=time_limit, ramp=ramp, value_range=value_range))
        if preset is not None and not isinstance(preset, str):
            raise TypeError(f"preset takes a str, not {type(preset).__name__}")
        if normals is not None and not isinstance(normals, str):
            raise TypeError("normals takes \"height\", \"analytic\" or None")
        messages: list = []
        value, normal, rgb = self._engine.render(preset or "", settings, _assignments(params), normals or "",
                                                 bool(colour), messages)
        _warn(messages)
        if normals is None and not colour:
            return value
        return Channels(value, normal, rgb)

    def evaluate(
        self,
        points: numpy.ndarray,
        dx: Optional[numpy.ndarray] = None,
        dy: Optional[numpy.ndarray] = None,
        *,
        subtype: Union[str, int, None] = None,
        params: Optional[Mapping[str, Any]] = None,
        preset: Optional[str] = None,
        seed: Optional[int] = None,
        threads: Optional[int] = None,
        time_limit: Optional[float] = None,
    ) -> tuple[numpy.ndarray, numpy.ndarray]:
        """Calls the plug-in at every point; returns the values (N,) and the bump normals (N, 3), float32.

        ``points`` is a float32 array of shape (N, 3). ``dx`` and ``dy``, the offset vectors an oversampling
        plug-in jitters across, are (N, 3) or one (3,) vector for all. A normal is (0, 0, 0) where the plug-in
        returned none ("Analytic BumpMp" off). The calls run on ``threads`` threads (0: every core), each on its
        own copy of the plug-in, without the GIL; isolated, in a child process, so that a crash raises
        :class:`PluginCrashed`. The other keywords are ``render``'s.
        """
        settings = _settings(dict(subtype=subtype, seed=seed, threads=threads, time_limit=time_limit))
        if preset is not None and not isinstance(preset, str):
            raise TypeError(f"preset takes a str, not {type(preset).__name__}")
        messages: list = []
        out = self._engine.evaluate(preset or "", settings, _assignments(params), points, dx, dy, self.isolated,
                                    messages)
        _warn(messages)
        return out


def open(plugin: Union[str, os.PathLike], isolated: bool = True, load_time_limit: float = 60.0) -> Texture:
    """Opens a plug-in: a file path, or a name such as "masontex" or "MasonTex" (any case).

    Names are looked up in ``PROCTEX_PLUGIN_PATH`` (folders separated by ':') and the plug-ins installed with
    texhost. ``isolated`` (the default) runs the plug-in in a texhost worker process: a crash or a hang there
    raises :class:`PluginCrashed` or :class:`TimeLimit`. ``isolated=False`` loads it into this process.
    ``load_time_limit``: seconds the worker may take to start and load the plug-in.

    Raises ``ValueError`` for an unknown name (with the closest one), :class:`LoadError` for a file that is not
    a usable plug-in.

        >>> tex = proctex.open("masontex")
        >>> tex.presets[0]["name"], [p["name"] for p in tex.params][:2]
        ('red brick', ['Noise Depth', 'Noise Size'])
        >>> tex.render(256, preset="red brick").mean()         # float32 (256, 256)
    """
    return Texture(_resolve(plugin, isolated), isolated, load_time_limit)


def plugins() -> list[dict]:
    """Every plug-in found: name, display_name, subtypes and path of each, sorted by name."""
    out = []
    for name, path in _plugin_files().items():
        try:
            tex = _engine(path, True)
            data = json.loads(tex.describe())
        except (LoadError, PluginCrashed, TimeLimit):
            continue
        out.append({"name": name, "display_name": data["display_name"], "subtypes": data["subtypes"], "path": path})
    return out


def setting_keys() -> list[tuple[str, str, str]]:
    """texhost's render settings: (key, value form, help) of each, as ``texhost render --help`` lists them."""
    return list(_proctex.setting_keys())
