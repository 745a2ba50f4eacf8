#!/bin/sh
# The Python extension carries the library alone: ldd shows no NetCDF or
# HDF5 library, and no code of the command line's header-only libraries
# (CLI11, nlohmann_json) was compiled into it.
# Usage: python_links.sh EXTENSION
extension=$1
libraries=$(ldd "$extension") || { echo "ldd failed on $extension"; exit 1; }
status=0
if printf '%s\n' "$libraries" | grep -Ei 'netcdf|hdf5'; then
  echo "$extension links a NetCDF or HDF5 library"
  status=1
fi
if nm -C "$extension" | grep -E 'CLI::|nlohmann::' | head -5 | grep .; then
  echo "$extension holds code of CLI11 or nlohmann_json"
  status=1
fi
exit $status
