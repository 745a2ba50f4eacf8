# Warnings every target of the project is built with. They are build-only:
# libraries take them as compile options of their own, so that nothing of
# them reaches the exported package.
set(CO2DTA_WARNING_OPTIONS $<$<COMPILE_LANGUAGE:CXX,C>:-Wall -Wextra -Wpedantic>)
add_library(co2dta_warnings INTERFACE)
target_compile_options(co2dta_warnings INTERFACE ${CO2DTA_WARNING_OPTIONS})

# Adds a library of the project: its sources, the C++20 requirement and the
# co2dta:: alias. Its public headers are those under include/co2dta/. A
# library with a C_INTERFACE keeps C++20 and its DEPENDS to itself, so that C
# and Fortran programs can use it.
#
# The project's own programs, tests and modules link the library statically
# whatever BUILD_SHARED_LIBS says: le_escreve_co2 keeps its cost, and the
# tools and tests reach the layers' internals. With BUILD_SHARED_LIBS what is
# installed is shared instead: the layers go into one library, libco2dta
# (core_shared), so that they call each other's internals inside it and keep
# one copy of their state, and co2dta::<name> is an interface target on it;
# a C_INTERFACE library is a shared library of its own on that core. Each
# exports the interface marked CO2DTA_API alone.
function(co2dta_library_properties target usage)
  target_compile_features(${target} ${usage} cxx_std_20)
  target_compile_options(${target} PRIVATE ${CO2DTA_WARNING_OPTIONS})
  # The libraries also go into shared objects (the Python module, a
  # consumer's own shared library); the static utility's load costs the same
  # instructions with position-independent code.
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  # Public headers lie under include/ as they are installed and are included
  # as "co2dta/module/header.h"; a module's own headers lie in its folder and
  # are included as "module/header.h" from the repository root.
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endfunction()

function(co2dta_add_library name)
  cmake_parse_arguments(ARG "C_INTERFACE" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  add_library(co2dta::${name} ALIAS ${name})
  set(usage PUBLIC)
  if(ARG_C_INTERFACE)
    set(usage PRIVATE)
  endif()
  co2dta_library_properties(${name} ${usage})
  if(ARG_DEPENDS)
    target_link_libraries(${name} ${usage} ${ARG_DEPENDS})
  endif()
  if(BUILD_SHARED_LIBS)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME co2dta_${name}_static)
    if(ARG_C_INTERFACE)
      add_library(${name}_shared SHARED ${ARG_SOURCES})
      co2dta_library_properties(${name}_shared PRIVATE)
      target_link_libraries(${name}_shared PRIVATE core_shared)
      set_target_properties(${name}_shared PROPERTIES OUTPUT_NAME co2dta_${name} EXPORT_NAME ${name})
    else()
      if(NOT TARGET core_shared)
        add_library(core_shared SHARED)
        co2dta_library_properties(core_shared PUBLIC)
        set_target_properties(core_shared PROPERTIES OUTPUT_NAME co2dta EXPORT_NAME core)
        set_property(GLOBAL APPEND PROPERTY CO2DTA_INSTALLED_LIBRARIES core_shared)
      endif()
      list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
      target_sources(core_shared PRIVATE ${sources})
      add_library(${name}_shared INTERFACE)
      target_link_libraries(${name}_shared INTERFACE core_shared)
      set_target_properties(${name}_shared PROPERTIES EXPORT_NAME ${name})
    endif()
    set_property(GLOBAL APPEND PROPERTY CO2DTA_INSTALLED_LIBRARIES ${name}_shared)
  else()
    set_target_properties(${name} PROPERTIES OUTPUT_NAME co2dta_${name} EXPORT_NAME ${name})
    set_property(GLOBAL APPEND PROPERTY CO2DTA_INSTALLED_LIBRARIES ${name})
  endif()
endfunction()
