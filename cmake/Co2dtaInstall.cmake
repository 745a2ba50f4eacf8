# Installs the programs, the libraries with their headers, the co2dta CMake
# package and pkg-config files (co2dta for C++, co2dta-c for C), so that
# other parts of the suite can find_package(co2dta) and #include
# <co2dta/load.h>. The bindings add
# co2dta::c (<co2dta/co2dta_c.h>) and co2dta::fortran (the module co2dta) to
# the package; the Python package installs itself under
# CO2DTA_PYTHON_INSTALL_DIR (bindings/python). Co2dtaPackage.cmake makes a
# Debian package of it all with cpack.
include(CMakePackageConfigHelpers)

# The public headers are installed as they lie in include/co2dta/ (they
# include each other as "co2dta/module/header.h", which resolves from the
# installed include/ as it does in the tree); the C header only with its library.
set(co2dta_header_exclusions)
if(NOT TARGET c)
  set(co2dta_header_exclusions PATTERN co2dta_c.h EXCLUDE)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/co2dta DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN *.h ${co2dta_header_exclusions})

get_property(co2dta_installed_libraries GLOBAL PROPERTY CO2DTA_INSTALLED_LIBRARIES)
install(TARGETS ${co2dta_installed_libraries} EXPORT co2dtaTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The manuals carry the project's version on their title line.
foreach(manual IN ITEMS le_escreve_co2 co2dat)
  configure_file(${PROJECT_SOURCE_DIR}/docs/${manual}.1 ${PROJECT_BINARY_DIR}/man/${manual}.1 @ONLY)
endforeach()
install(TARGETS le_escreve_co2 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/man/le_escreve_co2.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET co2dat)
  install(TARGETS co2dat RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Where co2dat looks for its NetCDF helper, relative to itself.
  install(TARGETS co2dat-netcdf RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/co2dta)
  install(FILES ${PROJECT_BINARY_DIR}/man/co2dat.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Where bash-completion looks for it under /usr, /usr/local and ~/.local.
  install(FILES ${PROJECT_SOURCE_DIR}/tools/co2dat-completion.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME co2dat)
endif()

install(EXPORT co2dtaTargets NAMESPACE co2dta:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/co2dta)
set(CO2DTA_Fortran_MODULE_COMPILER "")
if(TARGET fortran)
  set(CO2DTA_Fortran_MODULE_COMPILER "${CMAKE_Fortran_COMPILER_ID} ${CMAKE_Fortran_COMPILER_VERSION}")
endif()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/co2dtaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/co2dtaConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/co2dta)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/co2dtaConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/co2dtaConfig.cmake ${PROJECT_BINARY_DIR}/co2dtaConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/co2dta)

# Relocatable: the prefix is found from where the file itself lies.
file(RELATIVE_PATH CO2DTA_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
if(BUILD_SHARED_LIBS)
  set(CO2DTA_PC_LIBS "-lco2dta")
else()
  set(CO2DTA_PC_LIBS "-lco2dta_findings -lco2dta_convert -lco2dta_loader -lco2dta_recfile -lco2dta_tables -lco2dta_diag -lnettle")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/co2dta.pc.in ${PROJECT_BINARY_DIR}/co2dta.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/co2dta.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# C programs get the C interface without the C++ flags.
if(TARGET c)
  get_property(cxx_runtime GLOBAL PROPERTY CO2DTA_CXX_RUNTIME)
  list(TRANSFORM cxx_runtime PREPEND -l REGEX "^[^-/]")
  list(JOIN cxx_runtime " " CO2DTA_PC_CXX_RUNTIME)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/co2dta-c.pc.in ${PROJECT_BINARY_DIR}/co2dta-c.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/co2dta-c.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Co2dtaPackage.cmake)
