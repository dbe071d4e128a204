#!/usr/bin/env bash
# Builds everything and runs every test: the release build (unit, whole-program
# and cross-check tests), the address+undefined sanitizer build (unit tests)
# and, when clang is present, a bounded fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
need_pkgs "${BUILD_PKGS[@]}" "${TEST_PKGS[@]}"
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$jobs" </dev/null

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOZV_SANITIZE=ON >/dev/null
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit </dev/null

if [ -x tests/fuzz/run_fuzz.sh ] && command -v clang++ >/dev/null; then
  tests/fuzz/run_fuzz.sh "${FUZZ_SECONDS:-120}"
fi
echo "all tests passed"
