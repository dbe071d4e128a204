#!/usr/bin/env bash
# Makes the benchmark file with ecCodes (once) and runs the decode benchmark.
#   bench/gribio/run.sh [BUILD_DIR] [REPEATS]
# BUILD_DIR defaults to build (configured and built here when needed).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
repeats="${2:-5}"
py=""
for cand in /usr/bin/python3 python3; do
  if "$cand" -c "import eccodes, numpy" 2>/dev/null; then py="$cand"; break; fi
done
if [ -z "$py" ]; then
  echo "bench: python3 with eccodes and numpy is needed to make the file" >&2
  exit 2
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target bench_gribio
file="$build/bench/gribio/bench.grib1"
if [ ! -s "$file" ]; then
  echo "making $file"
  "$py" "$root/bench/gribio/gen_bench.py" "$file.tmp" 2> >(grep -v '^ECCODES' >&2)
  mv "$file.tmp" "$file"
fi
"$build/bench/gribio/bench_gribio" "$file" "$repeats"
