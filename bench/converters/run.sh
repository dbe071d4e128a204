#!/usr/bin/env bash
# Every converter against its I/O floor, and varnek on GRIB files of many
# messages. Not run by CI.
#
#   bench/converters/run.sh [BUILD_DIR] [REPEATS] [REFERENCE_BUILD_DIR]
#
# BUILD_DIR (default build-bench) is configured and built here. With a
# REFERENCE_BUILD_DIR, each converter of that build (where it has one) runs
# on the same inputs first and the outputs and standard output of both must
# be byte-identical (cmp).
#
# Per converter: its run against its floor (bench_run: read the input once,
# then for each output write a temporary file of the same size, fsync and
# rename it; measured in the same process, runs and floors alternating, the
# shortest of each counting), and its peak memory against the arrays its
# Parts name:
#   varnek   grid 221 (349 x 277), 39 levels: Z, T, RH, U, V, theta + 12 planes
#   sulmet   the 40 km grid 212 (185 x 129), 22 levels: the same six + 12 planes
#   oprisk   1 degree (360 x 181), 26 levels: Z, T, RH, U, V + 12 planes + the
#            work plane of the row flip
#   tandrel  12 tiles of 59 x 47 (4 x 3, a 236 x 141 grid), 39 levels: the
#            combined grid's six fields + 12 planes, and one tile's five
#            fields + 12 planes
#   quessar  1 degree (360 x 181), 26 levels: Z, T, RH, U, V + 12 planes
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
mkdir -p "$work"
cd "$root"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target varnek sulmet oprisk tandrel quessar bench_run \
  make_global_case >/dev/null
timer="$build/bench/converters/bench_run"

made() {  # made FILE COMMAND...: runs COMMAND unless FILE is there
  local file=$1
  shift
  if [ ! -s "$file" ]; then
    echo "making $file" >&2
    "$@" 2> >(grep -v '^ECCODES' >&2)
  fi
}
made "$work/grid221.grb" $py tests/varnek/make_grib.py bench221 "$work/grid221.grb"
made "$work/sulmet40.grb" $py bench/converters/make_inputs.py sulmet40 "$work/sulmet40.grb"
made "$work/oprisk1deg.grb" $py bench/converters/make_inputs.py oprisk1deg "$work/oprisk1deg.grb"
made "$work/grid212.grb" $py tests/varnek/make_grib.py lambert212 "$work/grid212.grb"
made "$work/tiles/tile12" $py tests/tandrel/make_tiles.py "$work/tiles" --tiles 4x3
mkdir -p "$work/quessar"
made "$work/quessar/f024" "$build/tests/quessar/make_global_case" 360 181 26 "$work/quessar" \
  "$work/quessar/f024"

# bench NAME EXE ARRAY_BYTES STDIN_TEXT OUTDIR INPUT...: one converter run
# in OUTDIR; STDIN_TEXT names @OUT@ for OUTDIR.
bench() {
  local name=$1 exe=$2 arrays=$3 text=$4 out=$5
  shift 5
  mkdir -p "$out"
  printf '%s' "${text//@OUT@/$out}" >"$work/$name.in"
  if [ -n "$ref" ] && [ -x "$ref/src/$exe/$exe" ]; then
    local r="$work/ref-$name"
    rm -rf "$r" && mkdir -p "$r"
    # Inputs kept in the output directory (quessar's) go with the reference
    # run, so that it reads the same files and writes beside its own copy.
    local f
    for f in "$@"; do
      if [ "$(dirname "$f")" = "$out" ]; then cp "$f" "$r/"; fi
    done
    printf '%s' "${text//@OUT@/$r}" >"$work/$name.ref.in"
    (cd "$r" && "$ref/src/$exe/$exe" <"$work/$name.ref.in" >"$work/$name.ref.stdout" 2>&1)
    (cd "$out" && "$root/$build/src/$exe/$exe" <"$work/$name.in" >"$work/$name.stdout" 2>&1)
    sed "s#$r#$out#g" "$work/$name.ref.stdout" | cmp - "$work/$name.stdout"
    for f in "$r/"*; do cmp "$f" "$out/$(basename "$f")"; done
    echo "$name: outputs and standard output identical to $ref"
  fi
  "$timer" "$name" "$root/$build/src/$exe/$exe" "$work/$name.in" "$out" "$arrays" "$repeats" "$@"
}
grib_lines() { printf '%s\n@OUT@\n' "$1"; }

echo "== converters against their floor"
bench varnek varnek $(( (6 * 39 + 12) * 349 * 277 * 4 )) "$(grib_lines "$work/grid221.grb")" \
  "$work/out-varnek" "$work/grid221.grb"
bench sulmet sulmet $(( (6 * 22 + 12) * 185 * 129 * 4 )) "$(grib_lines "$work/sulmet40.grb")" \
  "$work/out-sulmet" "$work/sulmet40.grb"
bench oprisk oprisk $(( (5 * 26 + 12 + 1) * 360 * 181 * 4 )) "$(grib_lines "$work/oprisk1deg.grb")" \
  "$work/out-oprisk" "$work/oprisk1deg.grb"
tiles=$(ls "$work/tiles/"tile*)
bench tandrel tandrel $(( ((6 * 39 + 12) * 236 * 141 + (5 * 39 + 12) * 59 * 47) * 4 )) \
  "$(printf '%s\n' $tiles; printf '9999\n@OUT@\n')" "$work/out-tandrel" $tiles
q="$work/quessar"
bench quessar quessar $(( (5 * 26 + 12) * 360 * 181 * 4 )) "$(printf '%s\n%s\n' "@OUT@/f024" "@OUT@")" \
  "$q" "$q/f024" "$q/InputModelInf.txt" "$q/adate.txt"

echo "== varnek behind filler messages"
arrays212=$(( (6 * 39 + 12) * 185 * 129 * 4 ))
run_seconds() { sed -n 's/.* run \([0-9.]*\) s .*/\1/p'; }
# varnek_on LABEL GRIB
varnek_on() { bench "$1" varnek "$arrays212" "$(grib_lines "$2")" "$work/out-fillers" "$2"; }
line=$(varnek_on v207 "$work/grid212.grb")
echo "$line"
alone=$(echo "$line" | run_seconds)
made "$work/fill10000.grb" $py bench/converters/make_inputs.py fillers "$work/fill10000.grb" 10000 \
  "$work/grid212.grb"
line=$(varnek_on v10000s "$work/fill10000.grb")
echo "$line"
small=$(echo "$line" | run_seconds)
printf '10000 small fillers: %.3f s against %.3f s for the 207 messages alone: ratio %.2f (target <= 2)\n' \
  "$small" "$alone" "$(echo "$small / $alone" | bc -l)"
for n in 2000 8000 30000; do
  f="$work/big$n.grb"
  made "$f" $py bench/converters/make_inputs.py bigfillers "$f" $((n - 207)) "$work/grid212.grb"
  line=$(varnek_on "v$n" "$f")
  echo "$line"
  t=$(echo "$line" | run_seconds)
  read_s=$(echo "$line" | sed -n 's/.*(read \([0-9.]*\) s).*/\1/p')
  printf '%5d messages: run / plain read %.2f (target <= 2); %.1f us per filler message\n' "$n" \
    "$(echo "$t / $read_s" | bc -l)" "$(echo "($t - $alone) * 1000000 / ($n - 207)" | bc -l)"
done
