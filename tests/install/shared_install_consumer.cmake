# The install-and-consume test of a shared build: the project configured
# again with BUILD_SHARED_LIBS=ON (its programs, libraries and bindings, no
# tests), built and then put through install_consumer.cmake. Run as
#   cmake -DSOURCE_DIR=... -DSHARED_BUILD_DIR=... [-DBUILD_TYPE=... -DBUILD_TYPE_C_FLAGS=... -DBUILD_TYPE_CXX_FLAGS=...] [the arguments of install_consumer.cmake] -P shared_install_consumer.cmake
cmake_minimum_required(VERSION 3.20)

set(configure_args -S ${SOURCE_DIR} -B ${SHARED_BUILD_DIR} -G ${GENERATOR} -DBUILD_SHARED_LIBS=ON
  -DCO2DTA_BUILD_TESTS=OFF -DCO2DTA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CONSUMER_CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_LINK_FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${CONSUMER_LINK_FLAGS}")
if(BUILD_TYPE)
  string(TOUPPER "${BUILD_TYPE}" build_type)
  list(APPEND configure_args "-DCMAKE_C_FLAGS_${build_type}=${BUILD_TYPE_C_FLAGS}"
    "-DCMAKE_CXX_FLAGS_${build_type}=${BUILD_TYPE_CXX_FLAGS}")
endif()
if(DEFINED C_COMPILER)
  list(APPEND configure_args -DCMAKE_C_COMPILER=${C_COMPILER})
endif()
if(DEFINED Fortran_COMPILER)
  list(APPEND configure_args -DCMAKE_Fortran_COMPILER=${Fortran_COMPILER})
endif()
foreach(step IN ITEMS configure build)
  if(step STREQUAL "configure")
    execute_process(COMMAND ${CMAKE_COMMAND} ${configure_args} RESULT_VARIABLE status OUTPUT_VARIABLE out
      ERROR_VARIABLE err)
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${SHARED_BUILD_DIR} -j 5 RESULT_VARIABLE status
      OUTPUT_VARIABLE out ERROR_VARIABLE err)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the shared build failed to ${step} (${status}):\n${out}\n${err}")
  endif()
endforeach()

set(BUILD_DIR ${SHARED_BUILD_DIR})
set(SHARED ON)
include(${CMAKE_CURRENT_LIST_DIR}/install_consumer.cmake)
