"""Load and write co2.dat files in-process, with le_escreve_co2's own loader.

    >>> import co2dta
    >>> tables = co2dta.load("co2.dat")
    >>> tables["TabC[3]"][11, 6]          # TabC[3](12, 7)
    >>> tables["TabC"].shape               # the six C matrices: (6, 39, 39)
    >>> co2dta.write(tables, "copy.dat")

With xarray installed, the package is also its engine co2dta and the Dataset
accessor ds.co2dta (see co2dta.xarray_backend). Importing co2dta imports
neither xarray nor pandas: xarray finds the engine through the package's
entry point, and importing the engine, when xarray first loads its engines
(the first open_dataset, or xarray.backends.list_engines()), registers the
accessor; so does import co2dta.xarray_backend.

    >>> ds = xarray.open_dataset("co2.dat")          # the Dataset co2dat export writes
    >>> ds.TabC.sel(set=3, j=7, i=12)                 # TabC[3](12, 7)
    >>> ds.co2dta.to_file("copy.dat")

co2dta.check(path) and co2dta.diff(a, b, rel=1e-6, ...) give the documents
co2dat check --json and co2dat diff --format json print, as dicts, from the
same library code; co2dta.tree_pairs(dir_a, dir_b) pairs two trees as co2dat
diff does.

A load runs the utility's own steps, reads and reports on the file, but keeps
the tables it fills to the Tables object it returns: each table is a
read-only numpy float32 view of that object's memory, element (i, j) at
[i-1, j-1]. A file that does not load raises LoadError, whose report is the
one le_escreve_co2 prints; where the cause is the operating system's (no such
file, permission denied, a directory) the error is also the usual OSError
subclass, FileNotFoundError and so on.
"""

import errno as _errno
import math as _math
import numbers as _numbers
import os as _os
from collections.abc import Mapping as _Mapping
from types import MappingProxyType as _MappingProxyType

from . import _co2dta
from ._co2dta import NA, NB, NASQ, Tables

#: Each table's name and numpy shape, in the order of the records that fill them.
TABLE_SHAPES = _MappingProxyType(_co2dta.TABLE_SHAPES)

#: The version of the package, of co2dat and of the libraries it is built with.
__version__ = _co2dta.VERSION

__all__ = [
    "NA",
    "NB",
    "NASQ",
    "TABLE_SHAPES",
    "Tables",
    "load",
    "write",
    "check",
    "diff",
    "tree_pairs",
    "check_rules",
    "RuleError",
    "LoadError",
    "FileNotFoundLoadError",
    "PermissionLoadError",
    "IsADirectoryLoadError",
    "NotADirectoryLoadError",
    "OSLoadError",
]

Tables.__module__ = __name__


class LoadError(Exception):
    """A file did not load: the failing statement as le_escreve_co2 reports it.

    code       the failure code: below 200 the platform's error number, else
               the record layer's own (209: no such file; 217: the file ends
               before the last record the loader reads)
    statement  OPEN, REWIND, unformatted read or CLOSE
    record     the record the report names; 0 when the file was not connected
    line       the loader's source line of the statement
    report     the whole report as le_escreve_co2 writes it to standard error,
               as text (under LANG=japan its Japanese words, a byte of the
               file's name that is not UTF-8 as U+FFFD), as check gives it
    report_bytes  the report's exact bytes (EUC-JP under LANG=japan)
    headline   the report's headline as text, e.g.
               FIO-F-217/unformatted read/unit=100/attempt to read past end of file.
    path       the path the load was given, as it was given (also the
               filename of the OSError subclasses)

    str() of a plain LoadError names the file and gives the headline:
    "short.dat: FIO-F-217/unformatted read/unit=100/attempt to read past end of file."
    """

    code: int
    statement: str
    record: int
    line: int
    report: str
    report_bytes: bytes
    headline: str
    path: "str | bytes | os.PathLike"


class RuleError(ValueError):
    """A rule of co2dta.diff that is not one: a tolerance or allowance out of
    range, or a rule file's bad rule (its message names the file and line,
    as co2dat diff's does)."""


class FileNotFoundLoadError(LoadError, FileNotFoundError):
    """The file does not exist (code 209, errno ENOENT)."""


class PermissionLoadError(LoadError, PermissionError):
    """The file may not be read (code and errno EACCES or EPERM)."""


class IsADirectoryLoadError(LoadError, IsADirectoryError):
    """The path names a directory (code and errno EISDIR)."""


class NotADirectoryLoadError(LoadError, NotADirectoryError):
    """A part of the path that should be a directory is not (errno ENOTDIR; code ENOTDIR, or 209 from OPEN)."""


class OSLoadError(LoadError, OSError):
    """Any other failure of a file operation: errno is the system's reason, the
    code the same, or 209 where OPEN found no file for that reason (ENAMETOOLONG, ELOOP)."""


_OS_LOAD_ERRORS = {
    FileNotFoundError: FileNotFoundLoadError,
    PermissionError: PermissionLoadError,
    IsADirectoryError: IsADirectoryLoadError,
    NotADirectoryError: NotADirectoryLoadError,
}


def _error_number(code):
    """The errno a failure code stands for, or None for the record layer's own failures."""
    if code == _co2dta.OLD_FILE_MISSING:
        return _errno.ENOENT
    if 0 < code < _co2dta.FIRST_LAYER_CODE:
        return code
    return None


def _load_error(failure, path):
    """The exception for a failed load of path, from what its failure says."""
    number = failure.get("errno") or _error_number(failure["code"])
    headline = failure["headline"]
    if number is None:
        error = LoadError(f"{_os.fsdecode(path)}: {headline}")
    else:
        error_class = _OS_LOAD_ERRORS.get(type(OSError(number, "")), OSLoadError)
        error = error_class(number, _os.strerror(number), path)
    error.code = failure["code"]
    error.statement = failure["statement"]
    error.record = failure["record"]
    error.line = failure["line"]
    error.report = failure["report"]
    error.report_bytes = failure["report_bytes"]
    error.headline = headline
    error.path = path
    return error


def _encoded(path):
    """The file name's bytes, as the operating system takes them."""
    name = _os.fsencode(path)
    if b"\0" in name:
        raise ValueError("embedded null byte")
    return name


def load(path: "str | bytes | os.PathLike", framing: str = "native") -> Tables:
    """Loads the file as le_escreve_co2 loads co2.dat and returns its tables.
    path is a str, bytes or os.PathLike. Never changes the file.

    framing names the file's framing as co2dat's --framing does (native,
    swapped, 8-byte, swapped-8-byte, negative, raw), or is "auto": co2dat's
    rule (the framings that read the whole file, told apart by how plausible
    their values are where they give different ones; the native one when none
    reads it whole). The tables' .framing names the framing they were read in.

    Raises LoadError when the file does not load (FileNotFoundError,
    PermissionError, IsADirectoryError, ... as well where the operating
    system's error is the cause), and ValueError for a name that ends in a
    blank (the loader would trim it and open another file) or holds a NUL,
    an unknown framing, for auto a file whose framing cannot be told (the
    message names the candidates and the evidence), and a file that is not a
    record file: a NetCDF file, text that co2dat dump wrote, a compressed
    file, named for what it is with the command that reads it.
    """
    return _load(path, framing)


def _load(path, framing, digested=False):
    """load's work; digested: the file looked at first, and the tables keep the
    SHA-256 of the bytes loaded, for the source the engine gives its Dataset."""
    outcome = _co2dta.load(_encoded(path), framing, digested)
    if isinstance(outcome, Tables):
        return outcome
    raise _load_error(outcome, path)


def check(path: "str | bytes | os.PathLike") -> dict:
    """Says whether le_escreve_co2 will load the file, and if not why: the
    document `co2dat check --json` prints, as a dict. Its keys include
    "loads" (True or False), "status" (co2dat check's: 0 will load, 1 will
    not, 2 cannot be looked at), "failure" (statement, code, record, table,
    byte offset, headline, cause; None when it loads), "report" (the utility's
    report with the file as co2.dat in its working directory, in UTF-8; its
    exact bytes, EUC-JP under LANG=japan, are
    bytes.fromhex(doc["report_bytes_hex"]), their encoding "report_encoding"), "framing"
    (another framing the file likely has) and "warnings" (what the utility
    passes over silently). Runs the utility's loader in-process; never changes
    the file and never opens a FIFO.
    """
    return _co2dta.check(_encoded(path))


def _tolerance(name, value):
    """A tolerance given as a keyword argument: a finite number, zero or more."""
    if isinstance(value, bool) or not isinstance(value, _numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    if not _math.isfinite(value) or value < 0:
        raise RuleError(f"{name} must be a finite number, zero or more, not {value!r}")
    return float(value)


def _count(name, value):
    """A count given as a keyword argument: a whole number, zero or more."""
    if isinstance(value, bool) or not isinstance(value, _numbers.Integral):
        raise TypeError(f"{name} must be a whole number, not {type(value).__name__}")
    if value < 0:
        raise RuleError(f"{name} must be a whole number, zero or more, not {value!r}")
    return int(value)


def _diff_request(
    *, abs=None, rel=None, ulp=None, nan_payload="report", allow=None, tolerances=None, framing="native",
    framing_a=None, framing_b=None, all=False, values_only=False, suggest=False, distribution=False,
    statistics=False, max_listed=None,
):
    """diff's keyword arguments as the compiled module takes them, checked and the rules resolved."""
    request = {
        "abs": None if abs is None else _tolerance("abs", abs),
        "rel": None if rel is None else _tolerance("rel", rel),
        "ulp": None if ulp is None else _count("ulp", ulp),
        "nan_payload": nan_payload,
        "allow": allow if allow is None or isinstance(allow, str) else str(_count("allow", allow)),
        "tolerances": None if tolerances is None else _encoded(tolerances),
        "framing": framing,
        "framing_a": framing_a,
        "framing_b": framing_b,
        "all": bool(all),
        "values_only": bool(values_only),
        "suggest": bool(suggest),
        "distribution": bool(distribution),
        "statistics": bool(statistics),
    }
    if nan_payload not in ("report", "ignore"):
        raise RuleError(f"nan_payload must be 'report' or 'ignore', not {nan_payload!r}")
    if max_listed is None:
        request["max_listed"] = []
    elif isinstance(max_listed, tuple) and len(max_listed) == 2:
        request["max_listed"] = [_count("max_listed", n) for n in max_listed]
    else:
        request["max_listed"] = [_count("max_listed", max_listed)]
    problem = _co2dta.rules_problem(request)
    if problem is not None:
        number, message = problem
        if number == _errno.EINVAL:
            raise RuleError(message)
        raise OSError(number, message)
    return request


def check_rules(**rules) -> None:
    """Checks co2dta.diff's keyword arguments (its rules and framings) as diff
    checks them before it reads a file, and raises as diff would: for a
    program that compares many pairs to refuse bad rules once."""
    _diff_request(**rules)


def diff(
    a: "str | bytes | os.PathLike",
    b: "str | bytes | os.PathLike",
    *,
    abs: "float | None" = None,
    rel: "float | None" = None,
    ulp: "int | None" = None,
    nan_payload: str = "report",
    allow: "int | str | None" = None,
    tolerances: "str | bytes | os.PathLike | None" = None,
    framing: str = "native",
    framing_a: "str | None" = None,
    framing_b: "str | None" = None,
    all: bool = False,
    values_only: bool = False,
    suggest: bool = False,
    distribution: bool = False,
    statistics: bool = False,
    max_listed: "int | tuple[int, int] | None" = None,
) -> dict:
    """Compares two table files as `co2dat diff A B` does and returns the
    document `co2dat diff --format json A B` prints, as a dict: the two files
    ("a", "b": name, framing, bytes, records, whether it loads), the
    tolerances, "file_differences" (apart from the values; a file that does
    not load is one, with the utility's report), "same_bytes", "tables" (None
    unless both load), "differing_tables" (per table the counts, the largest
    differences and where, sign changes, zeros on one side only) and
    "differences" (True or False). Runs the utility's loader in-process;
    never changes either file.

    The keyword arguments are diff's options under Python's names: abs, rel
    (|a - b| <= abs + rel * max(|a|, |b|)), ulp, nan_payload ("report" or
    "ignore"), allow (N values, or "P%" of each table), tolerances (a TOML
    file of rules per table), framing, framing_a, framing_b (a framing's name
    or "auto"), all (list every differing value), values_only, suggest,
    distribution, statistics and max_listed (N, or (N, TOTAL)).

    Raises, before either file is read, TypeError for an argument of the
    wrong type, RuleError (a ValueError) for a bad rule (a rule file's
    message names its line), ValueError for an unknown framing and OSError
    for a rule file that cannot be read; then ValueError for a file that is
    not a regular file or not a record file, or whose framing auto cannot
    tell, and OSError (FileNotFoundError, PermissionError, ...) for one that
    cannot be opened or read. The message is the one co2dat diff prints.
    """
    request = _diff_request(
        abs=abs, rel=rel, ulp=ulp, nan_payload=nan_payload, allow=allow, tolerances=tolerances, framing=framing,
        framing_a=framing_a, framing_b=framing_b, all=all, values_only=values_only, suggest=suggest,
        distribution=distribution, statistics=statistics, max_listed=max_listed,
    )
    return _co2dta.diff(_encoded(a), _encoded(b), request)


def tree_pairs(
    a: "str | bytes | os.PathLike",
    b: "str | bytes | os.PathLike",
    *,
    name: "str | None" = None,
    follow_links: bool = False,
) -> "list[tuple[str, str | None, str | None, str | None]]":
    """The paths of the trees below the directories a and b as `co2dat diff
    A B` pairs them, in its order (the relative paths, byte by byte): one
    (relative, file_a, file_b, error) for each path, file_a and file_b the
    files to compare (None on the side that has none), error why a directory
    there cannot be read (None for a file). name is a pattern every file's own
    name matches, as find -name (diff's --name); follow_links follows
    symbolic links (diff's -L). Paths are str, as os.fsdecode gives them, so
    that co2dta.diff takes them back byte for byte.

    Raises NotADirectoryError (FileNotFoundError for none) when a or b is not
    a directory.
    """
    roots = []
    for root in (a, b):
        if not _os.path.isdir(root):
            number = _errno.ENOTDIR if _os.path.exists(root) else _errno.ENOENT
            raise OSError(number, _os.strerror(number), root)
        roots.append(_encoded(root))
    pairs = []
    for relative, file_a, file_b, error in _co2dta.tree_pairs(roots[0], roots[1], name or "", follow_links):
        file_a, file_b = (None if path is None else _os.fsdecode(path) for path in (file_a, file_b))
        pairs.append((_os.fsdecode(relative), file_a, file_b, error))
    return pairs


def write(tables: "Tables | Mapping[str, numpy.typing.ArrayLike]", path: "str | bytes | os.PathLike") -> None:
    """Writes a co2.dat file that loads as the given tables: a Tables object, or
    a mapping that gives every table once, by its name ("TabC[3]": a float32
    array of shape (39, 39), [i-1, j-1] being TabC[3](i, j)) or by its
    group's ("TabC": shape (6, 39, 39)); TABLE_SHAPES lists each table's
    shape. The file appears only when complete, replacing an existing one
    whole or not at all.

    Raises TypeError for a value that is not float32 or a key that is not a
    str, ValueError for an unknown name, a wrong shape, a table given twice
    or missing, OSError when the file cannot be written.
    """
    if not isinstance(tables, Tables):
        if not isinstance(tables, _Mapping):
            raise TypeError(
                "write takes a co2dta.Tables or a mapping of table names to arrays, not " + type(tables).__name__
            )
        tables = _co2dta.tables_from_mapping(tables)
    _co2dta.write(tables, _encoded(path))


def __getattr__(name):
    # The engine's module, imported when first asked for as co2dta.xarray_backend: the package imports no xarray.
    if name == "xarray_backend":
        import importlib

        try:
            return importlib.import_module(f"{__name__}.xarray_backend")
        except ImportError as missing:
            raise AttributeError(f"module {__name__!r} has no attribute {name!r} ({missing})") from missing
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
