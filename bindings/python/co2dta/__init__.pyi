from collections.abc import Mapping
from os import PathLike
from typing import Any, Final

import numpy.typing

from ._co2dta import NA as NA
from ._co2dta import NASQ as NASQ
from ._co2dta import NB as NB
from ._co2dta import Tables as Tables

TABLE_SHAPES: Final[Mapping[str, tuple[int, ...]]]
__version__: Final[str]

class LoadError(Exception):
    code: int
    statement: str
    record: int
    line: int
    report: str
    report_bytes: bytes
    headline: str
    path: str | bytes | PathLike[str] | PathLike[bytes]

class RuleError(ValueError): ...
class FileNotFoundLoadError(LoadError, FileNotFoundError): ...
class PermissionLoadError(LoadError, PermissionError): ...
class IsADirectoryLoadError(LoadError, IsADirectoryError): ...
class NotADirectoryLoadError(LoadError, NotADirectoryError): ...
class OSLoadError(LoadError, OSError): ...

def load(path: str | bytes | PathLike[str] | PathLike[bytes], framing: str = ...) -> Tables: ...
def check(path: str | bytes | PathLike[str] | PathLike[bytes]) -> dict[str, Any]: ...
def diff(
    a: str | bytes | PathLike[str] | PathLike[bytes],
    b: str | bytes | PathLike[str] | PathLike[bytes],
    *,
    abs: float | None = ...,
    rel: float | None = ...,
    ulp: int | None = ...,
    nan_payload: str = ...,
    allow: int | str | None = ...,
    tolerances: str | bytes | PathLike[str] | PathLike[bytes] | None = ...,
    framing: str = ...,
    framing_a: str | None = ...,
    framing_b: str | None = ...,
    all: bool = ...,
    values_only: bool = ...,
    suggest: bool = ...,
    distribution: bool = ...,
    statistics: bool = ...,
    max_listed: int | tuple[int, int] | None = ...,
) -> dict[str, Any]: ...
def check_rules(**rules: Any) -> None: ...
def tree_pairs(
    a: str | bytes | PathLike[str] | PathLike[bytes],
    b: str | bytes | PathLike[str] | PathLike[bytes],
    *,
    name: str | None = ...,
    follow_links: bool = ...,
) -> list[tuple[str, str | None, str | None, str | None]]: ...
def write(
    tables: Tables | Mapping[str, numpy.typing.ArrayLike],
    path: str | bytes | PathLike[str] | PathLike[bytes],
) -> None: ...
