# Type stubs of proctex.dask (the docstrings are in dask.py).
from typing import Any, Mapping, Optional, Union

import dask.array

from . import ParamValue

def render(
    plugin: str,
    size: Union[int, tuple[int, int]],
    chunks: Union[int, tuple[int, int]] = ...,
    *,
    isolated: bool = ...,
    params: Optional[Mapping[str, ParamValue]] = ...,
    **settings: Any,
) -> dask.array.Array: ...
