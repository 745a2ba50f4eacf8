# Sanitizer and fuzzing builds. Both instrument every target of the project,
# so that a fault found in a test or a fuzz run points into the module where
# it happens rather than at its caller.
if(CO2DTA_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "CO2DTA_FUZZ needs Clang (libFuzzer); configure with -DCMAKE_CXX_COMPILER=clang++ "
                      "-DCMAKE_C_COMPILER=clang, or use the fuzz preset")
endif()

if(CO2DTA_TSAN AND (CO2DTA_SANITIZE OR CO2DTA_FUZZ))
  message(FATAL_ERROR "CO2DTA_TSAN cannot be combined with CO2DTA_SANITIZE or CO2DTA_FUZZ: "
                      "ThreadSanitizer and AddressSanitizer exclude each other")
endif()

if(CO2DTA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(CO2DTA_SANITIZE OR CO2DTA_FUZZ)
  set(co2dta_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_compile_options(${co2dta_sanitizers} -fno-omit-frame-pointer)
  add_link_options(${co2dta_sanitizers})
endif()

if(CO2DTA_FUZZ)
  # Coverage feedback for libFuzzer in every module; only the fuzz targets
  # link the fuzzer's own main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The sanitizer runtimes cannot be linked statically: a program that asks for
# static linking would lose them or fail to link. Checked once every target is
# defined.
function(co2dta_check_sanitized_linking)
  if(NOT (CO2DTA_SANITIZE OR CO2DTA_FUZZ OR CO2DTA_TSAN))
    return()
  endif()
  if(CMAKE_EXE_LINKER_FLAGS MATCHES "(^| )-static( |$)")
    message(FATAL_ERROR "CMAKE_EXE_LINKER_FLAGS asks for -static, which the sanitizer build cannot link")
  endif()
  foreach(program IN ITEMS le_escreve_co2 co2dat)
    if(NOT TARGET ${program})
      continue()
    endif()
    get_target_property(options ${program} LINK_OPTIONS)
    get_target_property(libraries ${program} LINK_LIBRARIES)
    foreach(item IN LISTS options libraries)
      if(item STREQUAL "-static" OR item STREQUAL "LINKER:-static")
        message(FATAL_ERROR "${program} links statically, which the sanitizer build cannot do; "
                            "keep static linking off when CO2DTA_SANITIZE, CO2DTA_TSAN or CO2DTA_FUZZ is on")
      endif()
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL co2dta_check_sanitized_linking)
