# Coverage-guided fuzzing of the readers of outside input (fuzz/, scripts/fuzz.sh). With
# VARNOTH_FUZZING, clang builds every library with libFuzzer's coverage and the address and
# undefined-behaviour sanitizers, and the targets link libFuzzer's driver. Without it, each target
# links a replay main that feeds it every file of its corpus once, as a CTest test.
option(VARNOTH_FUZZING "Build the fuzz targets for libFuzzer (clang only; see scripts/fuzz.sh)" OFF)

if(VARNOTH_FUZZING)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VARNOTH_FUZZING needs clang (scripts/fuzz.sh configures clang-14)")
  endif()
  # Undefined behaviour stops the run like a crash, so the fuzzer keeps the input that caused it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
