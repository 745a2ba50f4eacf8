# The Debian package of an install: cpack -G DEB in the build directory makes
# co2dta_VERSION_ARCH.deb of everything cmake --install installs, under /usr,
# its binaries stripped, its Depends found by dpkg-shlibdeps, with the
# copyright, the changelog, lintian's overrides and a prerm (cmake/debian/),
# its description from the README.
set(CPACK_PACKAGE_NAME co2dta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CO2DTA_PACKAGE_MAINTAINER "co2dta maintainers <maintainers@users.noreply.c-seed-92984f3b.example>"
    CACHE STRING "The maintainer the Debian package names")
set(CPACK_PACKAGE_CONTACT ${CO2DTA_PACKAGE_MAINTAINER})

# The synopsis is the README's title, without its article; the extended
# description the complete sentences of its first paragraph and the first
# paragraph of its install section, as plain text.
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
function(readme_part pattern out)
  if(NOT readme MATCHES "${pattern}")
    message(FATAL_ERROR "README.md has no title \"# co2dta — ...\", no paragraph under \"## What it is\" or "
                        "none under \"## Install\"")
  endif()
  string(REPLACE "`" "" text "${CMAKE_MATCH_1}")
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
readme_part("^# [^\n]* — ([^\n]*)\n" synopsis)
readme_part("\n## What it is\n\n(([^\n]+\n)+)" what)
readme_part("\n## Install\n\n(([^\n]+\n)+)" install)
string(REGEX REPLACE "^(the|a|an) " "" CPACK_PACKAGE_DESCRIPTION_SUMMARY "${synopsis}")
string(REGEX REPLACE "^(.*[.])[^.]*$" "\\1" what "${what}")
set(CPACK_PACKAGE_DESCRIPTION "${what}\n\n${install}")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "")
if(TARGET python)
  # The extension module is built for one Python and one numpy ABI, which
  # dpkg-shlibdeps cannot see: the interpreter loads both.
  get_property(python GLOBAL PROPERTY CO2DTA_PYTHON_EXECUTABLE)
  execute_process(COMMAND ${python} -c "import sys; print('%d.%d' % sys.version_info[:2])"
    OUTPUT_VARIABLE python_version OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "[.][0-9]+$" "" python_major ${python_version})
  string(REGEX REPLACE "^[0-9]+[.]" "" python_minor ${python_version})
  math(EXPR python_next "${python_minor} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${python_version}), python3 (<< ${python_major}.${python_next}), python3-numpy")
  if(EXISTS /usr/share/numpy3/versions)
    file(STRINGS /usr/share/numpy3/versions numpy_abi REGEX "^abi ")
    string(REPLACE "abi " "python3-numpy-abi" numpy_abi "${numpy_abi}")
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${numpy_abi}")
  endif()
  set(CO2DTA_DEB_PYTHON_PACKAGE ${CPACK_PACKAGING_INSTALL_PREFIX}/${CO2DTA_PYTHON_INSTALL_DIR}/co2dta)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/prerm.in ${PROJECT_BINARY_DIR}/debian/prerm @ONLY)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/prerm)
endif()

install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The sample, for a first look: co2dat check PREFIX/share/doc/co2dta/examples/co2.dat.
install(FILES ${PROJECT_SOURCE_DIR}/examples/co2.dat DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# What only the package has or has otherwise than an install: debian/staging.cmake.
set(CPACK_CO2DTA_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/staging.cmake)
include(CPack)
