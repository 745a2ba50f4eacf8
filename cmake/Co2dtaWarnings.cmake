# Warnings every target of the project is built with.
add_library(co2dta_warnings INTERFACE)
target_compile_options(co2dta_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX,C>:-Wall -Wextra -Wpedantic>)

# Adds a library of the project: its sources, its public headers under the
# repository root, the C++20 requirement and the co2dta:: alias.
function(co2dta_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;DEPENDS" ${ARGN})
  add_library(${name} ${ARG_SOURCES})
  add_library(co2dta::${name} ALIAS ${name})
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/co2dta>)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE $<BUILD_INTERFACE:co2dta_warnings>)
  set_target_properties(${name} PROPERTIES OUTPUT_NAME co2dta_${name} EXPORT_NAME ${name})
  set_property(GLOBAL APPEND PROPERTY CO2DTA_LIBRARIES ${name})
  set_property(TARGET ${name} PROPERTY CO2DTA_HEADERS ${ARG_HEADERS})
endfunction()
