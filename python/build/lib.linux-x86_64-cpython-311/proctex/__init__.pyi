# Type stubs of the proctex package (the docstrings are in __init__.py).
import os
from typing import Any, Literal, Mapping, NamedTuple, Optional, Sequence, Union, overload

import numpy
import numpy.typing

__all__ = ["Channels", "LoadError", "PluginCrashed", "Texture", "TimeLimit", "open", "plugins", "setting_keys"]

class PluginCrashed(RuntimeError): ...
class TimeLimit(TimeoutError): ...
class LoadError(ValueError): ...

FloatArray = numpy.typing.NDArray[numpy.float32]
Size = Union[int, tuple[int, int]]
ParamValue = Union[bool, int, float, str]

class Channels(NamedTuple):
    value: FloatArray
    normal: Optional[FloatArray]
    colour: Optional[FloatArray]

class Texture:
    path: str
    name: str
    isolated: bool
    display_name: str
    subtypes: list[str]
    params: list[dict[str, Any]]
    presets: list[dict[str, Any]]
    descriptor: dict[str, Any]
    def __init__(self, path: str, isolated: bool = ..., load_time_limit: float = ...) -> None: ...
    @overload
    def render(
        self,
        size: Size = ...,
        *,
        region: Optional[Sequence[float]] = ...,
        z: Optional[float] = ...,
        subtype: Union[str, int, None] = ...,
        params: Optional[Mapping[str, ParamValue]] = ...,
        preset: Optional[str] = ...,
        seed: Optional[int] = ...,
        aa: Optional[bool] = ...,
        normals: None = ...,
        colour: Literal[False] = ...,
        ramp: Optional[str] = ...,
        value_range: Optional[Sequence[float]] = ...,
        crop: Optional[Sequence[int]] = ...,
        threads: Optional[int] = ...,
        time_limit: Optional[float] = ...,
    ) -> FloatArray: ...
    @overload
    def render(
        self,
        size: Size = ...,
        *,
        region: Optional[Sequence[float]] = ...,
        z: Optional[float] = ...,
        subtype: Union[str, int, None] = ...,
        params: Optional[Mapping[str, ParamValue]] = ...,
        preset: Optional[str] = ...,
        seed: Optional[int] = ...,
        aa: Optional[bool] = ...,
        normals: Optional[Literal["height", "analytic"]] = ...,
        colour: bool = ...,
        ramp: Optional[str] = ...,
        value_range: Optional[Sequence[float]] = ...,
        crop: Optional[Sequence[int]] = ...,
        threads: Optional[int] = ...,
        time_limit: Optional[float] = ...,
    ) -> Union[FloatArray, Channels]: ...
    def evaluate(
        self,
        points: FloatArray,
        dx: Optional[FloatArray] = ...,
        dy: Optional[FloatArray] = ...,
        *,
        subtype: Union[str, int, None] = ...,
        params: Optional[Mapping[str, ParamValue]] = ...,
        preset: Optional[str] = ...,
        seed: Optional[int] = ...,
        threads: Optional[int] = ...,
        time_limit: Optional[float] = ...,
    ) -> tuple[FloatArray, FloatArray]: ...

def open(plugin: Union[str, os.PathLike[str]], isolated: bool = ..., load_time_limit: float = ...) -> Texture: ...
def plugins() -> list[dict[str, Any]]: ...
def setting_keys() -> list[tuple[str, str, str]]: ...
