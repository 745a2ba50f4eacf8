# Fortran, for the Fortran binding and the programs that test it only. It is
# enabled here, at the top, because every target that links the binding needs
# the Fortran runtime; the rest of the project never compiles Fortran.
include(CheckLanguage)
check_language(Fortran)
if(CMAKE_Fortran_COMPILER)
  enable_language(Fortran)
  set(CO2DTA_FORTRAN ON)
else()
  message(WARNING "co2dta: no Fortran compiler found (Debian: apt-get install gfortran, or bash scripts/setup-deps); "
                  "the Fortran module co2dta is not built and its tests are reported as skipped")
  set(CO2DTA_FORTRAN OFF)
endif()
