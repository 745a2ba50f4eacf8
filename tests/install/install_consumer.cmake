# Installs the build into a fresh prefix and checks what it holds: the
# programs, the public headers and none of the internal ones, the manuals, a
# CMake package whose targets carry nothing of the build, and a pkg-config
# file. Then builds a consumer against the package both ways, with
# find_package and with pkg-config and the compiler alone, and checks what it
# prints byte for byte, and the README's C++ program with the README's CMake
# project. With the bindings (C_COMPILER and BINDING_FILES given) it builds and runs the C and, where they are built, the Fortran
# (Fortran_COMPILER) consumers, the README's C (with pkg-config's co2dta-c)
# and Fortran programs, and a Python session (PYTHON) against the prefix as
# well.
foreach(variable IN ITEMS BUILD_DIR SOURCE_DIR CONSUMER_SOURCE CONSUMERS WORK_DIR SAMPLE GENERATOR CXX_COMPILER
                          INSTALL_BINDIR INSTALL_LIBDIR INSTALL_INCLUDEDIR INSTALL_MANDIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} not given")
  endif()
endforeach()

# Runs the command in the work directory; fails the test unless it ends with status 0.
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# Runs the consumer program on the sample and checks every byte it prints.
function(check_consumer program)
  file(REMOVE ${WORK_DIR}/copy.dat)
  run(${CMAKE_COMMAND} -E env LANG=C ${program} ${SAMPLE} copy.dat)
  set(expected
    "sample: 10001 90040 260039\n"
    "copy: code 217, statement unformatted read, record 22, line 103\n"
    "FIO-F-217/unformatted read/unit=100/attempt to read past end of file.\n"
    " File name = copy.dat    unformatted, sequential access   record = 22\n"
    " In source file le_escreve_co2, at line number 103\n")
  string(CONCAT expected ${expected})
  if(NOT run_output STREQUAL expected)
    message(FATAL_ERROR "${program} printed\n${run_output}\ninstead of\n${expected}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(headers ${INSTALL_INCLUDEDIR}/co2dta)
set(installed
  ${INSTALL_BINDIR}/le_escreve_co2 ${INSTALL_BINDIR}/co2dat ${INSTALL_LIBEXECDIR}/co2dta/co2dat-netcdf
  ${INSTALL_MANDIR}/man1/co2dat.1
  ${headers}/load.h ${headers}/tables/layout.h ${headers}/tables/co2dta.h ${headers}/recfile/record_writer.h
  ${headers}/recfile/replacing_file.h ${headers}/diag/fatal.h ${headers}/recfile/record_map.h
  ${INSTALL_LIBDIR}/cmake/co2dta/co2dtaConfig.cmake ${INSTALL_LIBDIR}/cmake/co2dta/co2dtaConfigVersion.cmake
  ${INSTALL_LIBDIR}/pkgconfig/co2dta.pc)
list(APPEND installed ${INSTALL_MANDIR}/man1/le_escreve_co2.1)
foreach(file IN LISTS installed)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# One version, the project's, in the manuals, co2dat --version, the package version file and pkg-config.
foreach(manual IN ITEMS co2dat le_escreve_co2)
  file(STRINGS ${prefix}/${INSTALL_MANDIR}/man1/${manual}.1 title REGEX "^[.]TH ")
  if(NOT title MATCHES "\"co2dta ${VERSION}\"")
    message(FATAL_ERROR "${manual}.1 does not carry version ${VERSION}: ${title}")
  endif()
endforeach()
run(${prefix}/${INSTALL_BINDIR}/co2dat --version)
if(NOT run_output STREQUAL "co2dat ${VERSION}\n")
  message(FATAL_ERROR "co2dat --version says ${run_output}, not co2dat ${VERSION}")
endif()
file(READ ${prefix}/${INSTALL_LIBDIR}/cmake/co2dta/co2dtaConfigVersion.cmake config_version)
if(NOT config_version MATCHES "PACKAGE_VERSION \"${VERSION}\"")
  message(FATAL_ERROR "co2dtaConfigVersion.cmake is not of version ${VERSION}")
endif()
file(STRINGS ${prefix}/${INSTALL_LIBDIR}/pkgconfig/co2dta.pc pc_version REGEX "^Version: ")
if(NOT pc_version STREQUAL "Version: ${VERSION}")
  message(FATAL_ERROR "co2dta.pc says ${pc_version}, not version ${VERSION}")
endif()

# The layers' own internals are not part of the package: only what co2dta/load.h stands on is.
foreach(file IN ITEMS ${headers}/recfile/frame.h ${headers}/recfile/framed_reader.h ${headers}/loader/load.h
    ${headers}/loader/co2_loader.h ${headers}/recfile/unit_table.h ${headers}/recfile/record_reader.h
    ${headers}/recfile/read_rule.h ${headers}/loader/load_context.h)
  if(EXISTS ${prefix}/${file})
    message(FATAL_ERROR "installed, but internal: ${file}")
  endif()
endforeach()

# Every installed header compiles alone with include/ as the only include
# directory: it includes nothing that is not installed. The C header compiles
# as C too.
file(GLOB_RECURSE installed_headers RELATIVE ${prefix}/${INSTALL_INCLUDEDIR} ${prefix}/${headers}/*.h)
if(NOT installed_headers)
  message(FATAL_ERROR "no headers under ${prefix}/${headers}")
endif()
# They are the tree's include/co2dta, every one, byte for byte.
file(GLOB_RECURSE tree_headers RELATIVE ${SOURCE_DIR}/include ${SOURCE_DIR}/include/co2dta/*.h)
if(NOT DEFINED C_COMPILER)
  list(REMOVE_ITEM tree_headers co2dta/co2dta_c.h)
endif()
if(NOT installed_headers STREQUAL tree_headers)
  message(FATAL_ERROR "installed headers ${installed_headers}\nare not the tree's ${tree_headers}")
endif()
foreach(header IN LISTS installed_headers)
  file(SHA256 ${prefix}/${INSTALL_INCLUDEDIR}/${header} installed_digest)
  file(SHA256 ${SOURCE_DIR}/include/${header} tree_digest)
  if(NOT installed_digest STREQUAL tree_digest)
    message(FATAL_ERROR "installed ${header} differs from include/${header}")
  endif()
endforeach()
separate_arguments(alone_flags UNIX_COMMAND "${CONSUMER_CXX_FLAGS}")
foreach(header IN LISTS installed_headers)
  string(MAKE_C_IDENTIFIER ${header} stem)
  file(WRITE ${WORK_DIR}/alone/${stem}.cpp "#include <${header}>\n")
  run(${CXX_COMPILER} ${alone_flags} -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only
    -I${prefix}/${INSTALL_INCLUDEDIR} ${WORK_DIR}/alone/${stem}.cpp)
  if(header MATCHES "_c[.]h$" AND DEFINED C_COMPILER)
    file(WRITE ${WORK_DIR}/alone/${stem}.c "#include <${header}>\n")
    run(${C_COMPILER} -std=c11 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I${prefix}/${INSTALL_INCLUDEDIR}
      ${WORK_DIR}/alone/${stem}.c)
  endif()
endforeach()
# The exported targets name only the package's own libraries: no build-only
# target such as the warning options, and no empty entry in a link list.
file(GLOB targets_files ${prefix}/${INSTALL_LIBDIR}/cmake/co2dta/co2dtaTargets*.cmake)
if(NOT targets_files)
  message(FATAL_ERROR "no exported targets file under ${prefix}/${INSTALL_LIBDIR}/cmake/co2dta")
endif()
foreach(targets_file IN LISTS targets_files)
  file(READ ${targets_file} exported)
  if(exported MATCHES "co2dta_warnings")
    message(FATAL_ERROR "${targets_file} names co2dta_warnings")
  endif()
  # The entries are separated by ";", which a CMake list would split at: they are compared as "|".
  string(REPLACE ";" "|" exported "${exported}")
  string(REGEX MATCHALL "INTERFACE_LINK_LIBRARIES \"[^\"]*\"" link_lists "${exported}")
  foreach(link_list IN LISTS link_lists)
    string(REGEX REPLACE "^INTERFACE_LINK_LIBRARIES \"(.*)\"$" "\\1" entries "${link_list}")
    if(entries STREQUAL "" OR entries MATCHES "(^[|]|[|][|]|[|]$|<LINK_ONLY:>|[$]<>)")
      message(FATAL_ERROR "${targets_file} has an empty link entry: ${link_list}")
    endif()
  endforeach()
endforeach()

# A consumer project: find_package(co2dta), then #include <co2dta/load.h>.
run(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${WORK_DIR}/build -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS=${CONSUMER_CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_LINK_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
check_consumer(${WORK_DIR}/build/consumer)

# A shared build installs versioned libraries that export their interface
# alone, and the consumer runs on them.
if(SHARED)
  string(REGEX MATCH "^[0-9]+" major ${VERSION})
  foreach(file IN ITEMS libco2dta.so.${VERSION} libco2dta.so.${major} libco2dta_c.so.${major})
    if(NOT EXISTS ${prefix}/${INSTALL_LIBDIR}/${file})
      message(FATAL_ERROR "not installed: ${INSTALL_LIBDIR}/${file}")
    endif()
  endforeach()
  run(readelf -d ${WORK_DIR}/build/consumer)
  if(NOT run_output MATCHES "NEEDED[^\n]*libco2dta[.]so[.]${major}]")
    message(FATAL_ERROR "the consumer does not run on libco2dta.so.${major}:\n${run_output}")
  endif()
  run(nm -D -C --defined-only ${prefix}/${INSTALL_LIBDIR}/libco2dta.so.${major})
  if(NOT run_output MATCHES "co2dta::load[(]" OR NOT run_output MATCHES "co2dta::recfile::framingName"
     OR run_output MATCHES "FramedReader|co2dta::recfile::openUnit")
    message(FATAL_ERROR "libco2dta exports more or less than its interface:\n${run_output}")
  endif()
  set(ENV{LD_LIBRARY_PATH} ${prefix}/${INSTALL_LIBDIR})
endif()

# The same consumer built by the compiler alone with what pkg-config gives.
find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is missing (scripts/setup-deps installs it)")
endif()
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${INSTALL_LIBDIR}/pkgconfig ${PKG_CONFIG} --cflags --libs co2dta)
string(STRIP "${run_output}" pkg_config_flags)
separate_arguments(pkg_config_flags UNIX_COMMAND "${pkg_config_flags}")
separate_arguments(cxx_flags UNIX_COMMAND "${CONSUMER_CXX_FLAGS}")
separate_arguments(link_flags UNIX_COMMAND "${CONSUMER_LINK_FLAGS}")
run(${CXX_COMPILER} ${cxx_flags} ${CONSUMER_SOURCE}/main.cpp -o ${WORK_DIR}/consumer_pc ${pkg_config_flags}
  ${link_flags})
check_consumer(${WORK_DIR}/consumer_pc)

run(${prefix}/${INSTALL_BINDIR}/co2dat check ${SAMPLE})
# export and write from NetCDF, which the installed co2dat hands to its helper: the sample comes back bit for bit.
run(${prefix}/${INSTALL_BINDIR}/co2dat export ${SAMPLE} -o ${WORK_DIR}/sample.nc)
run(${prefix}/${INSTALL_BINDIR}/co2dat write ${WORK_DIR}/sample.nc -o ${WORK_DIR}/sample.dat)
file(SHA256 ${SAMPLE} sample_digest)
file(SHA256 ${WORK_DIR}/sample.dat back_digest)
if(NOT back_digest STREQUAL sample_digest)
  message(FATAL_ERROR "the installed co2dat's export and write did not give the sample back")
endif()

# bash-completion loads the completion from where it lies under the prefix,
# as it does for ~/.local (the user's data directory) and /usr/local or /usr
# (the system's data directories).
set(bash_completion /usr/share/bash-completion/bash_completion)
if(NOT EXISTS ${bash_completion})
  message(FATAL_ERROR "bash-completion is missing (scripts/setup-deps installs it)")
endif()
foreach(data_dirs IN ITEMS "XDG_DATA_HOME=${prefix}/share" "XDG_DATA_DIRS=${prefix}/share")
  run(${CMAKE_COMMAND} -E env HOME=${WORK_DIR} ${data_dirs} bash --norc --noprofile -c
    ". ${bash_completion} && __load_completion co2dat && complete -p co2dat")
  if(NOT run_output STREQUAL "complete -F _co2dat co2dat\n")
    message(FATAL_ERROR "with ${data_dirs} bash-completion gives co2dat: ${run_output}")
  endif()
endforeach()

# The README's program in the language: the first block fenced ```language, as it stands.
function(readme_snippet language out)
  file(READ ${SOURCE_DIR}/README.md readme)
  set(fence "\n```${language}\n")
  string(FIND "${readme}" "${fence}" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "README.md has no ${language} snippet")
  endif()
  string(LENGTH "${fence}" length)
  math(EXPR start "${start} + ${length}")
  string(SUBSTRING "${readme}" ${start} -1 rest)
  string(FIND "${rest}" "\n```" end)
  string(SUBSTRING "${rest}" 0 ${end} snippet)
  set(${out} "${snippet}\n" PARENT_SCOPE)
endfunction()

# Runs a snippet's program where the README's examples run, beside co2.dat
# (and short.dat, the sample's first 25 records, for the Fortran one), and
# checks what it prints.
set(snippet_dir ${WORK_DIR}/readme)
file(MAKE_DIRECTORY ${snippet_dir})
configure_file(${SAMPLE} ${snippet_dir}/co2.dat COPYONLY)
function(check_snippet program expected)
  execute_process(COMMAND ${program} WORKING_DIRECTORY ${snippet_dir}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "${expected}")
    message(FATAL_ERROR "the README's ${program} ended with ${status} and printed\n${out}${err}\ninstead of ${expected}")
  endif()
endfunction()

# The C++ snippet, built by the README's CMake project.
readme_snippet(cmake readme_cmake)
readme_snippet(cpp readme_cpp)
file(WRITE ${snippet_dir}/cmake/CMakeLists.txt "${readme_cmake}")
file(WRITE ${snippet_dir}/cmake/main.cpp "${readme_cpp}")
run(${CMAKE_COMMAND} -S ${snippet_dir}/cmake -B ${snippet_dir}/cmake/build -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS=${CONSUMER_CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_LINK_FLAGS}")
run(${CMAKE_COMMAND} --build ${snippet_dir}/cmake/build)
check_snippet(${snippet_dir}/cmake/build/my_program "^110436 260039\n$")
if(NOT EXISTS ${snippet_dir}/copy.dat)
  message(FATAL_ERROR "the README's C++ program wrote no copy.dat")
endif()

if(NOT DEFINED C_COMPILER)
  message(STATUS "binding consumers skipped: the build has no bindings")
  file(REMOVE_RECURSE ${WORK_DIR})
  return()
endif()

# The C snippet, built by the C compiler alone with what pkg-config gives a
# C program: strict C99, no C++ flag.
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${INSTALL_LIBDIR}/pkgconfig ${PKG_CONFIG} --cflags --libs co2dta-c)
string(STRIP "${run_output}" c_flags)
if(c_flags MATCHES "-std=(c|gnu)[+][+]")
  message(FATAL_ERROR "pkg-config gives a C program C++ flags: ${c_flags}")
endif()
separate_arguments(c_flags UNIX_COMMAND "${c_flags}")
readme_snippet(c readme_c)
file(WRITE ${snippet_dir}/readme.c "${readme_c}")
run(${C_COMPILER} -std=c99 -Wall -Wextra -Wpedantic -Werror ${cxx_flags} ${snippet_dir}/readme.c
  -o ${snippet_dir}/readme_c ${c_flags} ${link_flags})
check_snippet(${snippet_dir}/readme_c "^90040\n100040\n$")

set(binding_arguments ${SAMPLE} ${BINDING_FILES}/short.dat ${WORK_DIR}/missing.dat)

# Builds the consumer project <name>_consumer, of the language, against the
# prefix and runs its program, which checks what it loads itself.
function(check_binding_consumer name language)
  set(build ${WORK_DIR}/${name}_consumer)
  run(${CMAKE_COMMAND} -S ${CONSUMERS}/${name}_consumer -B ${build} -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_${language}_COMPILER=${${language}_COMPILER}
    "-DCMAKE_${language}_FLAGS=${CONSUMER_CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_LINK_FLAGS}")
  run(${CMAKE_COMMAND} --build ${build})
  run(${build}/${name}_consumer ${binding_arguments})
  message(STATUS "${language} consumer:\n${run_output}")
endfunction()

check_binding_consumer(c C)
if(DEFINED Fortran_COMPILER)
  check_binding_consumer(fortran Fortran)
  # The Fortran snippet, against the package's Fortran module; it loads
  # short.dat as well.
  configure_file(${BINDING_FILES}/short.dat ${snippet_dir}/short.dat COPYONLY)
  readme_snippet(fortran readme_fortran)
  file(WRITE ${snippet_dir}/fortran/main.f90 "${readme_fortran}")
  file(WRITE ${snippet_dir}/fortran/CMakeLists.txt
    "cmake_minimum_required(VERSION 3.20)\nproject(readme_fortran LANGUAGES Fortran)\n"
    "find_package(co2dta 1 REQUIRED)\nadd_executable(load_tables main.f90)\n"
    "target_compile_options(load_tables PRIVATE -std=f2008 -Wall -Wextra -pedantic -Werror)\n"
    "target_link_libraries(load_tables PRIVATE co2dta::fortran)\n")
  run(${CMAKE_COMMAND} -S ${snippet_dir}/fortran -B ${snippet_dir}/fortran/build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_Fortran_COMPILER=${Fortran_COMPILER}
    "-DCMAKE_Fortran_FLAGS=${CONSUMER_CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_LINK_FLAGS}")
  run(${CMAKE_COMMAND} --build ${snippet_dir}/fortran/build)
  set(fortran_expected
    "^ +0 +90040\\.0+ *\n +217 +26 +103 FIO-F-217/unformatted read/unit=100/attempt to read past end of file\\.\n$")
  check_snippet(${snippet_dir}/fortran/build/load_tables "${fortran_expected}")
  # The same program built without CMake, by the README's gfortran line: its
  # PREFIX the prefix, its pkg-config call what pkg-config gives.
  file(READ ${SOURCE_DIR}/README.md readme)
  string(REGEX MATCH "\n(gfortran [^\n]*) [$][(]pkg-config --libs co2dta-c[)]\n" recipe "${readme}")
  if(NOT recipe)
    message(FATAL_ERROR "README.md has no gfortran line ending in $(pkg-config --libs co2dta-c)")
  endif()
  string(REPLACE PREFIX ${prefix} recipe "${CMAKE_MATCH_1}")
  separate_arguments(recipe UNIX_COMMAND "${recipe}")
  list(POP_FRONT recipe)
  run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${INSTALL_LIBDIR}/pkgconfig ${PKG_CONFIG} --libs co2dta-c)
  string(STRIP "${run_output}" c_libs)
  separate_arguments(c_libs UNIX_COMMAND "${c_libs}")
  separate_arguments(fortran_flags UNIX_COMMAND "${CONSUMER_CXX_FLAGS}")
  run(${CMAKE_COMMAND} -E chdir ${snippet_dir}/fortran ${Fortran_COMPILER} ${fortran_flags} ${recipe} ${c_libs}
    ${link_flags})
  check_snippet(${snippet_dir}/fortran/load_tables "${fortran_expected}")
else()
  message(STATUS "Fortran consumer skipped: the build has no Fortran compiler")
endif()

if(DEFINED PYTHON)
  set(ENV{PYTHONPATH} ${prefix}/${PYTHON_INSTALL_DIR})
  set(ENV{PYTHONDONTWRITEBYTECODE} 1)
  run(${PYTHON} ${CONSUMERS}/python_consumer.py ${prefix} ${binding_arguments})
  message(STATUS "Python consumer:\n${run_output}")
else()
  message(STATUS "Python consumer skipped: ${PYTHON_SKIPPED}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
