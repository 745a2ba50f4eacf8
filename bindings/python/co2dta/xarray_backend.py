"""co2.dat files in xarray: the backend engine "co2dta" and the accessor ds.co2dta.

    >>> ds = xarray.open_dataset("co2.dat")                  # engine="co2dta" found by the file's records
    >>> ds.TabC.sel(set=3, j=7, i=12)                         # TabC[3](12, 7): 110436 in the sample
    >>> xarray.open_dataset("big.dat", engine="co2dta", framing="swapped", chunks={})
    >>> ds.co2dta.to_file("copy.dat")                          # the record file back, bit for bit

The Dataset is the one `co2dat export` writes, read by xarray from its NetCDF
file (the same names, dimensions, coordinates counting from 1, attributes and
values bit for bit), without export's history. A file that does not load
raises co2dta.LoadError with the utility's code, record and report.

Many files at once, with their names as the coordinate of a new dimension
"file" (file_coordinate is off by default, so that a single file opens as
its export does):

    >>> xarray.open_mfdataset(files, engine="co2dta", combine="nested", concat_dim="file",
    ...                       parallel=True, file_coordinate=True)
"""

import os
import stat

import numpy as np
import xarray as xr
from xarray.backends import BackendEntrypoint

import co2dta

from . import _co2dta

__all__ = ["Co2dtaBackendEntrypoint", "Co2dtaAccessor", "dataset"]

# The CDL names of the types, as co2dat write names the types of a NetCDF file's variables.
_CDL_TYPES = {
    "i1": "byte",
    "u1": "ubyte",
    "i2": "short",
    "u2": "ushort",
    "i4": "int",
    "u4": "uint",
    "i8": "int64",
    "u8": "uint64",
    "f4": "float",
    "f8": "double",
}


def dataset(tables: "co2dta.Tables", source: str) -> xr.Dataset:
    """The tables as the Dataset that xarray reads from co2dat export's file,
    apart from its history; source is the source attribute (co2dat export's)."""
    described = _co2dta.dataset(tables, source)
    coords = {name: xr.Variable((name,), values, attrs) for name, (values, attrs) in described["coords"].items()}
    data_vars = {}
    for name, (dims, values, attrs, fill) in described["variables"].items():
        # As xarray decodes a NetCDF variable: its _FillValue is encoding, and masks nothing here.
        encoding = {} if fill is None else {"_FillValue": np.float32(fill)}
        data_vars[name] = xr.Variable(dims, values, attrs, encoding)
    return xr.Dataset(data_vars, coords, described["attrs"])


class Co2dtaBackendEntrypoint(BackendEntrypoint):
    """Opens a record file of CO2 tables (co2.dat) as le_escreve_co2 loads it.

    framing          the file's framing (native, swapped, 8-byte, swapped-8-byte,
                     negative, raw), or "auto" (the default): co2dat's rule,
                     the framings that read the whole file told apart by their
                     values where they differ (co2dta.load's framing)
    drop_variables   names of variables to leave out
    file_coordinate  True: a leading dimension "file" of length 1 whose
                     coordinate is the file's name as given, for open_mfdataset
    """

    description = "CO2 tables of the co2dta table module, read from their record file (co2.dat)"
    open_dataset_parameters = ("filename_or_obj", "drop_variables", "framing", "file_coordinate")

    def open_dataset(self, filename_or_obj, *, drop_variables=None, framing="auto", file_coordinate=False):
        path = os.fsdecode(os.fspath(filename_or_obj))
        tables = co2dta._load(path, framing, digested=True)
        ds = dataset(tables, _co2dta.source(tables, path))
        if drop_variables is not None:
            ds = ds.drop_vars([drop_variables] if isinstance(drop_variables, str) else drop_variables,
                              errors="ignore")
        if file_coordinate:
            ds = ds.expand_dims(file=[path])
        return ds

    def guess_can_open(self, filename_or_obj):
        """Whether the file could be a record file of tables, by its size and
        its first length words: a few reads of a few bytes, never the whole
        file. A file whose first bytes name it as another format (NetCDF,
        HDF5, co2dat dump's text, compressed) or any text is never claimed;
        whether the file loads, and in which framing, is open_dataset's to say."""
        try:
            path = os.fsencode(os.fspath(filename_or_obj))
        except TypeError:
            return False
        if b"\0" in path:
            return False
        try:
            # Non-blocking, so that a FIFO without a writer is not waited on.
            descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
        except OSError:
            return False
        info = os.fstat(descriptor)
        if not stat.S_ISREG(info.st_mode):
            os.close(descriptor)
            return False
        with os.fdopen(descriptor, "rb") as file:
            try:
                return (_co2dta.content_kind(descriptor, info.st_size) == "records"
                        and _could_be_tables(file, info.st_size))
            except OSError:
                return False


# The bytes of the values the utility takes, as a file of raw values holds them.
_RAW_BYTES = 4 * (2 * 39 + 6 * 38 + 6 * 1521 + 12 * 39)


def _could_be_tables(file, size: int) -> bool:
    """Whether the open file's first sub-record, in some framing of length
    words, holds values and ends where its trailing word says; or whether it
    is as long as a file of raw values. Text and the other formats' files are not."""
    head = file.read(64)
    if not head:
        return False
    # Text holds no NUL and no other control bytes but blanks; a record's length words do.
    if all(byte >= 0x20 or byte in b"\t\n\r\f" for byte in head):
        return False
    if size == _RAW_BYTES:
        return True
    for width in (4, 8):
        top = 1 << (8 * width - 1)
        for order in ("little", "big"):
            if len(head) < width:
                continue
            word = int.from_bytes(head[:width], order)
            # The continuation bit, or a negative length, says that the record goes on.
            for length in {word & (top - 1), (1 << (8 * width)) - word if word & top else word}:
                if length == 0 or length % 4 != 0 or width + length + width > size:
                    continue
                file.seek(width + length)
                trailing = int.from_bytes(file.read(width), order)
                if trailing == length:
                    return True
    return False


def _description(ds: xr.Dataset):
    """Every variable of the Dataset as co2dat write describes a NetCDF file's."""
    described = []
    for name, variable in ds.variables.items():
        dtype = variable.dtype
        cdl = _CDL_TYPES.get(dtype.str[1:], str(dtype))
        values = []
        if name in variable.dims and variable.ndim == 1 and dtype.kind in "iuf":
            values = [float(value) for value in variable.values]
        described.append((str(name), cdl, [str(dim) for dim in variable.dims], list(variable.shape), values))
    return described


@xr.register_dataset_accessor("co2dta")
class Co2dtaAccessor:
    """ds.co2dta: the Dataset of a co2dat export (or of the engine) as a record file."""

    def __init__(self, ds: xr.Dataset):
        self._ds = ds

    def problems(self) -> "list[str]":
        """What keeps the Dataset from giving the tables, as co2dat write says it
        of a NetCDF file; empty when it gives them."""
        return list(_co2dta.dataset_problems(_description(self._ds)))

    def to_file(self, path: "str | bytes | os.PathLike") -> None:
        """Writes the record file whose tables are the Dataset's values, bit for
        bit, replacing path whole or not at all. ValueError names what keeps
        the Dataset from giving the tables (co2dat write's messages)."""
        problems = self.problems()
        if problems:
            raise ValueError("; ".join(problems))
        # Each variable's axes in the order of the tables' indexes: the Dataset's
        # TabC is (set, j, i), the tables' [k-1, i-1, j-1].
        tables = {name: np.transpose(np.asarray(self._ds[name].values), axes)
                  for name, axes in _co2dta.DATASET_INDEX_AXES.items()}
        co2dta.write(tables, path)
