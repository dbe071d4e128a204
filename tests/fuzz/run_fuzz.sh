#!/usr/bin/env bash
# Builds the libFuzzer targets (the GRIB library's and quessar's inputs) with clang (address and
# undefined-behaviour sanitizers, coverage on the library) in their own build
# directory and runs each for a bounded time, starting from the kept seed
# corpus. Fails when a target crashes, leaks or times out on an input; the
# input is left under BUILD/artifacts/ and should be kept as a regression
# input under tests/fuzz/crashers/<target>-<name> (the replay tests run it).
#
#   tests/fuzz/run_fuzz.sh [SECONDS_PER_TARGET] [BUILD_DIR]
#   (defaults: 120 s, build-fuzz)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-120}"
build="${2:-$root/build-fuzz}"
if ! command -v clang++ >/dev/null; then
  echo "run_fuzz: clang++ not found" >&2
  exit 2
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DOZV_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_gribunpk fuzz_gribget fuzz_quessar_inputs

status=0
for t in gribunpk gribget quessar_inputs; do
  work="$build/fuzz-work/$t"
  art="$build/artifacts/$t/"
  rm -rf "$work"
  mkdir -p "$work" "$art"
  dict=()
  case $t in grib*) dict=(-dict="$root/tests/fuzz/grib1.dict") ;; esac
  echo "fuzzing $t for ${seconds}s"
  # New inputs go to the work corpus; the kept seeds are read only.
  if ! "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$art" \
      "${dict[@]}" "$work" "$root/tests/fuzz/corpus/$t" \
      > "$build/fuzz-$t.log" 2>&1; then
    echo "run_fuzz: fuzz_$t failed; last lines of $build/fuzz-$t.log:" >&2
    tail -n 60 "$build/fuzz-$t.log" >&2
    ls -l "$art" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/fuzz-$t.log" | tail -n 2 || true
  fi
done
exit $status
