#!/bin/sh
# The README's first C code block under "## Library" is a program that
# compiles as C11 against the library and decodes: it reads a good stream
# (exit 0, its format and frame count printed) and fails on a damaged one.
# Usage: readme_example.sh README INCLUDE_DIR LIBRARY_DIR GOOD.tr WORK_DIR
set -eu
readme=$1 include=$2 libdir=$3 good=$4 work=$5
mkdir -p "$work"
awk '/^## Library/ {in_section = 1} in_section && /^```c$/ {copy = 1; next} copy && /^```$/ {exit} copy {print}' \
  "$readme" > "$work/example.c"
[ -s "$work/example.c" ] || { echo "no C code block under ## Library"; echo "0 passed, 1 failed"; exit 1; }
${CC:-cc} -std=c11 -Wall -Wextra -Werror -I"$include" "$work/example.c" -L"$libdir" -ltarsel \
  -Wl,-rpath,"$libdir" -o "$work/example"
out=$("$work/example" "$good")
case "$out" in
  *" frames read"*) ;;
  *) echo "unexpected output: $out"; echo "0 passed, 1 failed"; exit 1 ;;
esac
# The same stream with a byte of its audio changed fails its checksum.
size=$(wc -c < "$good")
head -c $((size / 2)) "$good" > "$work/damaged.tr"
printf '\125' >> "$work/damaged.tr"
tail -c +$((size / 2 + 2)) "$good" >> "$work/damaged.tr"
if "$work/example" "$work/damaged.tr" > /dev/null 2>&1; then
  echo "a damaged stream decoded without an error"
  echo "0 passed, 1 failed"
  exit 1
fi
echo "1 passed, 0 failed"
