#!/usr/bin/env bash
# Installs what is needed, builds Veltorpix and runs every test. Tests that
# draw need a display; the whole run gets a virtual one.
#
# Stages, each timed:
#   1. the normal build in build/ and every test (ctest);
#   2. the core libraries and their tests built with AddressSanitizer and
#      UndefinedBehaviorSanitizer in build-asan/, and run;
#   3. every fuzz target (fuzz/) built with clang in build-fuzz/, run over
#      its seed corpus and regression inputs, then fuzzing for
#      VELTORPIX_FUZZ_SECONDS (default 20) each.
# Any sanitizer report fails the run.
#
#   scripts/test.sh --asan   instead builds everything, the Qt program and
#                            its Qt tests too, with both sanitizers in
#                            build-qtasan/ and runs every test there; reports
#                            from inside Qt, Mesa and fontconfig are
#                            suppressed (tools/sanitizer-suppressions/).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELTORPIX_BUILD_DIR:-$root/build}
asan_build=${VELTORPIX_ASAN_BUILD_DIR:-$root/build-asan}
qt_asan_build=${VELTORPIX_QT_ASAN_BUILD_DIR:-$root/build-qtasan}
fuzz_seconds=${VELTORPIX_FUZZ_SECONDS:-20}
suppressions=$root/tools/sanitizer-suppressions

# Every sanitizer report ends the process with an error, which fails its test.
sanitizer_environment() {
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1${1:+:suppressions=$1/asan.supp}"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${1:+:suppressions=$1/ubsan.supp}"
  export LSAN_OPTIONS="${1:+suppressions=$1/lsan.supp:}print_suppressions=0"
}

stage_names=()
stage_seconds=()
stage() { # name, command...
  local name=$1 start=$SECONDS
  shift
  echo
  echo "=== $name ==="
  "$@"
  stage_names+=("$name")
  stage_seconds+=($((SECONDS - start)))
}

report_times() {
  echo
  echo "=== stage times ==="
  for i in "${!stage_names[@]}"; do
    printf '%5d s  %s\n' "${stage_seconds[$i]}" "${stage_names[$i]}"
  done
}

trap report_times EXIT

"$root/scripts/install-deps.sh"

if [[ ${1:-} == --asan ]]; then
  stage "Qt program and all tests with ASan + UBSan: build ($qt_asan_build)" \
    env VELTORPIX_BUILD_DIR="$qt_asan_build" "$root/scripts/build.sh" -DVELTORPIX_SANITIZE=ON
  qt_asan_tests() (
    sanitizer_environment "$suppressions"
    # Mesa unloads its driver when the display closes, before the leak check
    # at exit, which then cannot name the driver's allocations to match a
    # suppression. Preloading it (after the ASan run-time, which must come
    # first) keeps it loaded.
    preload="$(gcc -print-file-name=libasan.so)"
    driver=$(ls /usr/lib/*/dri/swrast_dri.so 2>/dev/null | head -1 || true)
    xvfb-run -a -s "-screen 0 1280x1024x24" env LD_PRELOAD="$preload${driver:+ $driver}" \
      ctest --test-dir "$qt_asan_build" --output-on-failure --parallel "$(nproc)" --timeout 600
  )
  stage "Qt program and all tests with ASan + UBSan: run" qt_asan_tests
  exit 0
fi

main_build() (
  "$root/scripts/build.sh"
  cd "$build"
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --output-on-failure --parallel "$(nproc)" --timeout 300
)
stage "main build and every test" main_build

stage "core with ASan + UBSan: build ($asan_build)" \
  env VELTORPIX_BUILD_DIR="$asan_build" "$root/scripts/build.sh" \
  -DVELTORPIX_SANITIZE=ON -DVELTORPIX_BUILD_APP=OFF
core_asan_tests() (
  sanitizer_environment
  ctest --test-dir "$asan_build" --output-on-failure --parallel "$(nproc)" --timeout 300
)
stage "core with ASan + UBSan: tests" core_asan_tests

stage "fuzz targets: build, corpus and ${fuzz_seconds} s of fuzzing each" \
  "$root/scripts/fuzz.sh" "$fuzz_seconds"
