# Installs the build into a fresh prefix, then configures, builds and runs a
# consumer project against the installed co2dta package.
foreach(variable IN ITEMS BUILD_DIR CONSUMER_SOURCE WORK_DIR SAMPLE GENERATOR CXX_COMPILER)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} not given")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

include(GNUInstallDirs)
foreach(installed IN ITEMS
    bin/le_escreve_co2 bin/co2dat ${CMAKE_INSTALL_MANDIR}/man1/co2dat.1 ${CMAKE_INSTALL_MANDIR}/man1/le_escreve_co2.1
    ${CMAKE_INSTALL_INCLUDEDIR}/co2dta/loader/co2_loader.h ${CMAKE_INSTALL_INCLUDEDIR}/co2dta/recfile/record_map.h
    ${CMAKE_INSTALL_LIBDIR}/cmake/co2dta/co2dtaConfig.cmake)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${WORK_DIR}/build -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS=${CONSUMER_CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_LINK_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer ${SAMPLE})
if(NOT run_output STREQUAL "10001 90040 260039\n")
  message(FATAL_ERROR "the consumer printed '${run_output}'")
endif()
run(${prefix}/bin/co2dat check ${SAMPLE})
file(REMOVE_RECURSE ${WORK_DIR})
