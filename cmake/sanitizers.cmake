# Sanitizer and fuzzing builds. Each goes in a build folder of its own
# (scripts/test.sh and scripts/fuzz.sh pick the folders), since every object
# file changes with the flags.
#
#   -DVELTORPIX_SANITIZE=ON     AddressSanitizer + UndefinedBehaviorSanitizer
#   -DVELTORPIX_BUILD_FUZZ=ON   the same, plus the libFuzzer targets in fuzz/
#                               (clang only: CC=clang CXX=clang++)
#
# Every report stops the program (-fno-sanitize-recover=all), so a test or a
# fuzz run that meets one fails instead of printing and going on.
option(VELTORPIX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VELTORPIX_BUILD_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)

if(VELTORPIX_SANITIZE OR VELTORPIX_BUILD_FUZZ)
  set(veltorpix_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
  # -O1 and line tables only (-g1, after the build type's -O2 -g): these
  # builds exist for their reports, and compile much faster this way, which
  # keeps the test command's sanitizer stages short.
  add_compile_options(${veltorpix_sanitizers} -fno-omit-frame-pointer -O1 -g1)
  add_link_options(${veltorpix_sanitizers})
endif()

if(VELTORPIX_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang's libFuzzer: configure with "
                        "CC=clang CXX=clang++ (Debian packages clang and libclang-rt-14-dev).")
  endif()
  # Coverage feedback for libFuzzer in every library a target links; the
  # targets themselves link the fuzzer's main (fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
