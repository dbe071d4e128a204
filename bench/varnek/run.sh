#!/usr/bin/env bash
# varnek on one grid-221 forecast time (349 x 277 points, 39 levels, every
# field; made by ecCodes): the whole run against the floor of reading the
# same input and writing outputs of the same sizes, and its peak memory
# against the arrays the converter must hold (six upper-air fields and the
# surface planes, about 95 MB). Not run by CI.
#
# Usage: bench/varnek/run.sh [BUILD_DIR]      (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-bench}
work=${TMPDIR:-/tmp}/varnek-bench
mkdir -p "$work/out" "$work/floor"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOZV_TESTS=OFF >/dev/null
cmake --build "$build" --target varnek >/dev/null
exe="$build/src/varnek/varnek"

grb="$work/grid221.grb"
if [ ! -s "$grb" ]; then
  echo "making $grb with ecCodes (takes a minute)..."
  /usr/bin/python3 tests/varnek/make_grib.py bench221 "$grb"
fi

now() { date +%s.%N; }
best_of() {  # best_of N command...: the shortest wall time of N runs, seconds
  local n=$1 best=
  shift
  for _ in $(seq "$n"); do
    local t0 t1 d
    t0=$(now); "$@" >/dev/null 2>&1; t1=$(now)
    d=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$d < $best" | bc -l)" = 1 ]; then best=$d; fi
  done
  echo "$best"
}

run_varnek() { printf '%s\n%s\n' "$grb" "$work/out" | "$exe"; }
run_varnek >/dev/null  # warms the page cache and gives the output sizes
model=$(ls "$work/out" | grep -v gdsinfo)
model_bytes=$(stat -c %s "$work/out/$model")
gds_bytes=$(stat -c %s "$work/out/gdsinfo.OZV221")

floor() {
  cat "$grb" >/dev/null
  head -c "$model_bytes" /dev/zero >"$work/floor/model.tmp" && mv "$work/floor/model.tmp" "$work/floor/model"
  head -c "$gds_bytes" /dev/zero >"$work/floor/gds.tmp" && mv "$work/floor/gds.tmp" "$work/floor/gds"
}

t_run=$(best_of 5 run_varnek)
t_floor=$(best_of 5 floor)
rss_kb=$( { /usr/bin/time -v bash -c "printf '%s\n%s\n' '$grb' '$work/out' | '$exe' >/dev/null"; } 2>&1 |
  awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
arrays_bytes=$(( (6 * 39 + 12) * 349 * 277 * 4 ))

printf 'input %d bytes; model input file %d bytes; gdsinfo file %d bytes\n' \
  "$(stat -c %s "$grb")" "$model_bytes" "$gds_bytes"
printf 'whole run   %.3f s\n' "$t_run"
printf 'I/O floor   %.3f s\n' "$t_floor"
printf 'time ratio  %.2f (target <= 2)\n' "$(echo "$t_run / $t_floor" | bc -l)"
printf 'peak RSS    %.1f MB; arrays %.1f MB; memory ratio %.2f (target <= 1.2)\n' \
  "$(echo "$rss_kb / 1000" | bc -l)" "$(echo "$arrays_bytes / 1000000" | bc -l)" \
  "$(echo "$rss_kb * 1000 / $arrays_bytes" | bc -l)"
