#!/bin/sh
# Demo: make a short music-like sample, compress it, restore it and check
# that the restored file is the source byte for byte; then the same in
# hybrid mode: a small lossy file and its correction file, restored without
# the correction file (an approximation) and with it (the source exactly).
#
#   tools/demo.sh BUILD_DIR
#
# The sample is 16-bit stereo at 44.1 kHz with a LIST chunk before the audio
# and a chunk after it, so the stored RIFF header and the trailing data are
# part of the check.
set -eu

# Compression options for the demo ("" is the default mode), and for its
# hybrid part.
DEMO_MODE=""
HYBRID_MODE="-b320 -c"
SECONDS_OF_AUDIO=6

BUILD=${1:-build}
for prog in make_sample tarsel untarsel; do
  if [ ! -x "$BUILD/$prog" ]; then
    echo "demo: $BUILD/$prog is missing; build first (make)" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tarsel-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# The programs update their progress in place; keep the last line they wrote.
last_line() { tr '\r\b' '\n\n' < "$1" | sed -n '/[^ ]/p' | tail -n 1; }

run() {
  log=$1; shift
  if "$@" 2> "$log"; then
    echo "  $(last_line "$log")"
  else
    status=$?
    cat "$log" >&2
    echo "demo: FAIL: $* exited with status $status" >&2
    exit 1
  fi
}

echo "demo: making $SECONDS_OF_AUDIO s of 16-bit stereo 44.1 kHz sample with extra chunks"
"$BUILD/make_sample" "$work/demo.wav" --seconds "$SECONDS_OF_AUDIO" --rate 44100 --bits 16 \
  --channels 2 --extra-chunk --trailing 64

echo "demo: compressing with tarsel ${DEMO_MODE:-(default mode)}"
# DEMO_MODE is a list of options and is split on purpose.
# shellcheck disable=SC2086
run "$work/pack.log" "$BUILD/tarsel" $DEMO_MODE "$work/demo.wav" "$work/demo.tr"

echo "demo: restoring with untarsel"
run "$work/unpack.log" "$BUILD/untarsel" "$work/demo.tr" "$work/restored.wav"

source_size=$(wc -c < "$work/demo.wav")
packed_size=$(wc -c < "$work/demo.tr")
awk -v s="$source_size" -v p="$packed_size" 'BEGIN {
  printf "demo: source %d bytes, compressed %d bytes (%.2f%% of the source, %.2f%% saved)\n",
         s, p, 100 * p / s, 100 - 100 * p / s }'

if cmp "$work/demo.wav" "$work/restored.wav"; then
  echo "demo: OK: the restored file is identical to the source"
else
  echo "demo: FAIL: the restored file differs from the source" >&2
  exit 1
fi

echo "demo: compressing in hybrid mode with tarsel $HYBRID_MODE"
mkdir "$work/hybrid"
# shellcheck disable=SC2086
run "$work/hpack.log" "$BUILD/tarsel" $HYBRID_MODE "$work/demo.wav" "$work/hybrid/demo.tr"
lossy_size=$(wc -c < "$work/hybrid/demo.tr")
correction_size=$(wc -c < "$work/hybrid/demo.trc")
awk -v s="$source_size" -v l="$lossy_size" -v c="$correction_size" 'BEGIN {
  printf "demo: lossy demo.tr %d bytes (%.2f%% of the source), demo.trc %d bytes, both %.2f%%\n",
         l, 100 * l / s, c, 100 * (l + c) / s }'

echo "demo: restoring demo.tr without its correction file (lossy)"
mv "$work/hybrid/demo.trc" "$work/demo.trc"
run "$work/hlossy.log" "$BUILD/untarsel" "$work/hybrid/demo.tr" "$work/lossy.wav"
if cmp -s "$work/demo.wav" "$work/lossy.wav"; then
  echo "demo: FAIL: the lossy restore is the source itself" >&2
  exit 1
fi
echo "demo: the lossy restore differs from the source, and untarsel checked it against its own checksum"

echo "demo: restoring demo.tr with demo.trc beside it"
mv "$work/demo.trc" "$work/hybrid/demo.trc"
run "$work/hexact.log" "$BUILD/untarsel" "$work/hybrid/demo.tr" "$work/exact.wav"
if cmp "$work/demo.wav" "$work/exact.wav"; then
  echo "demo: OK: with the correction file the restored file is identical to the source"
else
  echo "demo: FAIL: the restore with the correction file differs from the source" >&2
  exit 1
fi
