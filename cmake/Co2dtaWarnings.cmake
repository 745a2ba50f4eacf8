# Warnings every target of the project is built with. They are build-only:
# libraries take them as compile options of their own, so that nothing of
# them reaches the exported package.
set(CO2DTA_WARNING_OPTIONS $<$<COMPILE_LANGUAGE:CXX,C>:-Wall -Wextra -Wpedantic>)
add_library(co2dta_warnings INTERFACE)
target_compile_options(co2dta_warnings INTERFACE ${CO2DTA_WARNING_OPTIONS})

# Adds a library of the project: its sources, its public headers under the
# repository root, the C++20 requirement and the co2dta:: alias. HEADERS are
# installed under co2dta/<module>/, TOP_HEADERS directly under co2dta/. A
# library with a C_INTERFACE keeps C++20 and its DEPENDS to itself, so that C
# and Fortran programs can use it.
function(co2dta_add_library name)
  cmake_parse_arguments(ARG "C_INTERFACE" "" "SOURCES;HEADERS;TOP_HEADERS;DEPENDS" ${ARGN})
  add_library(${name} ${ARG_SOURCES})
  add_library(co2dta::${name} ALIAS ${name})
  set(usage PUBLIC)
  if(ARG_C_INTERFACE)
    set(usage PRIVATE)
  endif()
  target_compile_features(${name} ${usage} cxx_std_20)
  target_compile_options(${name} PRIVATE ${CO2DTA_WARNING_OPTIONS})
  # The libraries also go into shared objects (the Python module, a
  # consumer's own shared library); the static utility's load costs the same
  # instructions with position-independent code.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # Headers include each other as "module/header.h" from the repository
  # root; installed, they include each other as <co2dta/module/header.h>
  # (Co2dtaInstall.cmake), and consumers include them so, from include/.
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  if(ARG_DEPENDS)
    target_link_libraries(${name} ${usage} ${ARG_DEPENDS})
  endif()
  set_target_properties(${name} PROPERTIES OUTPUT_NAME co2dta_${name} EXPORT_NAME ${name}
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  set_property(GLOBAL APPEND PROPERTY CO2DTA_LIBRARIES ${name})
  set_property(TARGET ${name} PROPERTY CO2DTA_HEADERS ${ARG_HEADERS})
  set_property(TARGET ${name} PROPERTY CO2DTA_TOP_HEADERS ${ARG_TOP_HEADERS})
endfunction()
