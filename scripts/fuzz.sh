#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang in their own build folder
# and runs each for SECONDS (default 60), as many at once as there are
# cores: first over its seed corpus and
# regression inputs, then on inputs of its own. Prints each target's
# executions per second and in total, and for a crash the saved input.
# Exits non-zero when any target crashed, leaked or hung.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# New inputs the fuzzer finds go to build-fuzz/fuzz-work/NAME (not into the
# repository); a crash is saved as build-fuzz/fuzz-artifacts/NAME/crash-*.
# Reproduce one with: build-fuzz/fuzz/fuzz_NAME THAT_FILE
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELTORPIX_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift || true

if [[ ! -f $build/build.ninja ]]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELTORPIX_BUILD_FUZZ=ON -DVELTORPIX_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target fuzz_targets -- -j"$(nproc)"

if (($# > 0)); then
  targets=("$@")
else
  mapfile -t targets < <(grep -v '^$' "$build/fuzz/targets.txt")
fi

# Every report stops the target; libFuzzer then saves the input.
# Leaks inside fontconfig and Qt's caches are suppressed, with reasons, in
# tools/sanitizer-suppressions/.
suppressions=$root/tools/sanitizer-suppressions
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:suppressions=$suppressions/asan.supp
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$suppressions/ubsan.supp
export LSAN_OPTIONS=suppressions=$suppressions/lsan.supp:print_suppressions=0
export QT_QPA_PLATFORM=offscreen

# One target per core at a time; each writes its own log, and the results
# are printed in the order of the targets.
run_target() { # name
  local name=$1 work=$build/fuzz-work/$1 artifacts=$build/fuzz-artifacts/$1
  local log=$build/fuzz-logs/$1.log inputs=() dir
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  for dir in "$root/fuzz/corpus/$name" "$root/fuzz/regressions/$name"; do
    [[ -d $dir ]] && inputs+=("$dir")
  done
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$artifacts/")
  [[ -f $root/fuzz/dicts/$name.dict ]] && options+=(-dict="$root/fuzz/dicts/$name.dict")
  local status=0
  "$build/fuzz/fuzz_$name" "${options[@]}" "$work" "${inputs[@]}" >"$log" 2>&1 || status=$?
  echo "$status" >"$log.status"
}

jobs_at_once=$(nproc)
for name in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs_at_once)); do
    wait -n || true
  done
  run_target "$name" &
done
wait

failed=()
printf '%-16s %10s %14s  %s\n' target exec/s executions result
for name in "${targets[@]}"; do
  log=$build/fuzz-logs/$name.log
  status=$(cat "$log.status" 2>/dev/null || echo 1)
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if ((status == 0)); then
    result=ok
  else
    saved=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
    result="FAILED (exit $status): ${saved:-no input saved}; log $log"
    failed+=("$name")
  fi
  printf '%-16s %10s %14s  %s\n' "$name" "${rate:--}" "${executions:--}" "$result"
done

if ((${#failed[@]} > 0)); then
  echo "Fuzz targets that failed: ${failed[*]}" >&2
  for name in "${failed[@]}"; do
    echo "--- $name: the report ---" >&2
    grep -E -A30 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|fuzz check failed' \
      "$build/fuzz-logs/$name.log" | head -60 >&2 || tail -30 "$build/fuzz-logs/$name.log" >&2
  done
  exit 1
fi
