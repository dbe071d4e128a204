#!/usr/bin/env bash
# Every converter against its I/O floor, and varnek on GRIB files of many
# messages. Not run by CI.
#
#   bench/converters/run.sh [BUILD_DIR] [REPEATS] [REFERENCE_BUILD_DIR]
#
# BUILD_DIR (default build-bench) is configured and built here. With a
# REFERENCE_BUILD_DIR, each converter of that build runs on the same inputs
# first and the outputs of both must be byte-identical (cmp).
#
# Per converter: its run against its floor (bench_run: read the input once,
# then for each output write a temporary file of the same size, fsync and
# rename it; measured in the same process, runs and floors alternating, the
# shortest of each counting), and its peak memory against the arrays its
# Parts name:
#   varnek  grid 221 (349 x 277), 39 levels: Z, T, RH, U, V, theta + 12 planes
#   sulmet  the 40 km grid 212 (185 x 129), 22 levels: the same six + 12 planes
#   oprisk  1 degree (360 x 181), 26 levels: Z, T, RH, U, V + 12 planes + the
#           work plane of the row flip
# Then varnek behind filler messages (the wanted 207 messages last): 10000
# small ones against the 207 alone, and files of 2000, 8000 and 30000
# messages of grid 212 at 8 bits against a plain read of the same file, with
# the cost of each filler message.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-build-bench}"
repeats="${2:-5}"
ref="${3:-}"
py=/usr/bin/python3
work="${TMPDIR:-/tmp}/converters-bench"
mkdir -p "$work/out" "$work/ref"
cd "$root"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target varnek sulmet oprisk bench_run >/dev/null
timer="$build/bench/converters/bench_run"

make_input() {  # make_input FILE COMMAND...: made once
  local file=$1
  shift
  if [ ! -s "$file" ]; then
    echo "making $file" >&2
    "$@" 2> >(grep -v '^ECCODES' >&2)
  fi
}
make_input "$work/grid221.grb" $py tests/varnek/make_grib.py bench221 "$work/grid221.grb"
make_input "$work/sulmet40.grb" $py bench/converters/make_inputs.py sulmet40 "$work/sulmet40.grb"
make_input "$work/oprisk1deg.grb" $py bench/converters/make_inputs.py oprisk1deg "$work/oprisk1deg.grb"
make_input "$work/grid212.grb" $py tests/varnek/make_grib.py lambert212 "$work/grid212.grb"

# bench NAME EXE ARRAY_BYTES GRIB: one converter reading GRIB and an output
# directory from standard input.
bench() {
  local name=$1 exe=$2 arrays=$3 grb=$4
  printf '%s\n%s\n' "$grb" "$work/out" >"$work/$name.in"
  if [ -n "$ref" ]; then
    printf '%s\n%s\n' "$grb" "$work/ref" >"$work/$name.ref.in"
    rm -f "$work/ref/"* "$work/out/"*
    "$ref/src/$exe/$exe" <"$work/$name.ref.in" >"$work/$name.ref.stdout" 2>&1
    "$build/src/$exe/$exe" <"$work/$name.in" >"$work/$name.stdout" 2>&1
    sed "s#$work/ref#$work/out#g" "$work/$name.ref.stdout" | cmp - "$work/$name.stdout"
    for f in "$work/ref/"*; do cmp "$f" "$work/out/$(basename "$f")"; done
    echo "$name: outputs and standard output identical to $ref"
  fi
  "$timer" "$name" "$build/src/$exe/$exe" "$work/$name.in" "$work/out" "$arrays" "$repeats" "$grb"
}

echo "== converters against their floor"
bench varnek varnek $(( (6 * 39 + 12) * 349 * 277 * 4 )) "$work/grid221.grb"
bench sulmet sulmet $(( (6 * 22 + 12) * 185 * 129 * 4 )) "$work/sulmet40.grb"
bench oprisk oprisk $(( (5 * 26 + 12 + 1) * 360 * 181 * 4 )) "$work/oprisk1deg.grb"
echo "tandrel, quessar: not built yet (their programs exit with status 2)"

echo "== varnek behind filler messages"
arrays212=$(( (6 * 39 + 12) * 185 * 129 * 4 ))
run_seconds() { sed -n 's/.* run \([0-9.]*\) s .*/\1/p'; }
line=$(bench varnek varnek "$arrays212" "$work/grid212.grb")
echo "$line"
alone=$(echo "$line" | run_seconds)
make_input "$work/fill10000.grb" $py bench/converters/make_inputs.py fillers "$work/fill10000.grb" 10000 "$work/grid212.grb"
line=$(bench varnek varnek "$arrays212" "$work/fill10000.grb")
echo "$line"
small=$(echo "$line" | run_seconds)
printf '10000 small fillers: %.3f s against %.3f s for the 207 messages alone: ratio %.2f (target <= 2)\n' \
  "$small" "$alone" "$(echo "$small / $alone" | bc -l)"
for n in 2000 8000 30000; do
  f="$work/big$n.grb"
  make_input "$f" $py bench/converters/make_inputs.py bigfillers "$f" $((n - 207)) "$work/grid212.grb"
  line=$(bench varnek varnek "$arrays212" "$f")
  echo "$line"
  t=$(echo "$line" | run_seconds)
  read_s=$(echo "$line" | sed -n 's/.*(read \([0-9.]*\) s).*/\1/p')
  printf '%5d messages: run / plain read %.2f (target <= 2); %.1f us per filler message\n' "$n" \
    "$(echo "$t / $read_s" | bc -l)" "$(echo "($t - $alone) * 1000000 / ($n - 207)" | bc -l)"
done
