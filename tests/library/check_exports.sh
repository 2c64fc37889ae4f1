#!/bin/sh
# The shared library exports exactly the functions listed in
# src/library/exported_symbols.txt: nothing of the codec's internals or of
# the C++ run-time library leaks out by accident, and nothing listed is
# missing. Usage: check_exports.sh LIBRARY LIST
set -eu
actual=$(nm -D --defined-only "$1" | awk '$2 ~ /^[TDBRVWiu]$/ {print $3}' | sort -u)
expected=$(grep -v '^#' "$2" | sort -u)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ from $2:"
  printf '%s\n' "$expected" > /tmp/tarsel_exports_expected.$$
  printf '%s\n' "$actual" | diff /tmp/tarsel_exports_expected.$$ - || true
  rm -f /tmp/tarsel_exports_expected.$$
  echo "0 passed, 1 failed"
  exit 1
fi
echo "$(printf '%s\n' "$actual" | wc -l) symbols exported, as listed"
echo "1 passed, 0 failed"
