# Run by cpack on the package's files before it packs them, as Debian has
# them: the manual pages and the changelog compressed (gzip -9n, the same
# bytes at every build), where cmake --install leaves them as they are, and
# lintian's overrides, which only the package has.
set(usr ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
file(GLOB files ${usr}/share/man/man*/*.[0-9] ${usr}/share/doc/co2dta/changelog)
foreach(file IN LISTS files)
  execute_process(COMMAND gzip -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(MAKE_DIRECTORY ${usr}/share/lintian/overrides)
file(COPY_FILE ${CPACK_CO2DTA_DEBIAN_DIR}/lintian-overrides ${usr}/share/lintian/overrides/co2dta)
