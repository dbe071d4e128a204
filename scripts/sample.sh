#!/usr/bin/env bash
# Builds the converters and runs varnek on the bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
need_pkgs "${BUILD_PKGS[@]}"
cmake -S . -B build-sample -G Ninja -DCMAKE_BUILD_TYPE=Release -DOZV_TESTS=OFF >/dev/null
cmake --build build-sample
cmake --install build-sample --prefix out >/dev/null
mkdir -p out/sample
printf '%s\n%s\n' "samples/varnek-sample.grb" "out/sample" | out/bin/varnek > out/sample/varnek.log
echo "varnek ran on samples/varnek-sample.grb; its log is out/sample/varnek.log; outputs:"
ls -l out/sample | grep -v varnek.log
