#!/usr/bin/env bash
# Lists the global functions and data that an executable defines and that
# are defined by the given libraries too (their strong global symbols: text,
# data, read-only data, bss; the weak copies of inline templates both share
# are left out).
#   grib_symbols.sh none EXE LIB...   fails when the executable holds any
#   grib_symbols.sh some EXE LIB...   fails when it holds none
set -euo pipefail
mode=$1 exe=$2
shift 2
strong() { nm -g --defined-only "$@" 2>/dev/null | awk 'NF >= 3 && $2 ~ /^[TDBR]$/ {print $3}' | sort -u; }
lib_syms=$(mktemp) exe_syms=$(mktemp)
trap 'rm -f "$lib_syms" "$exe_syms"' EXIT
strong "$@" >"$lib_syms"
strong "$exe" >"$exe_syms"
[ -s "$lib_syms" ] || { echo "no symbols found in $*" >&2; exit 1; }
shared=$(comm -12 "$lib_syms" "$exe_syms")
count=$(printf '%s' "$shared" | grep -c . || true)
echo "$exe: $count symbols of $(wc -l <"$lib_syms") from $*"
case $mode in
  none) [ "$count" -eq 0 ] || { printf '%s\n' "$shared" | head -20; exit 1; } ;;
  some) [ "$count" -gt 0 ] ;;
  *) echo "mode must be none or some" >&2; exit 2 ;;
esac
