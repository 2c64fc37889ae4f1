#!/bin/sh
# The plugin through GStreamer's own programs, as a player uses it:
# gst-launch-1.0 (tarseldec to a file, uridecodebin and playbin picking the
# decoder themselves, tarselenc after audiotestsrc), gst-discoverer-1.0 and
# gst-inspect-1.0. Decoded samples must be those untarsel restores.
#
#   tools_test.sh PLUGIN_DIR TARSEL UNTARSEL GOLDEN_DIR
#
# The registry lives in the work folder: no user registry is touched.
set -u
PLUGIN_DIR=$1 TARSEL=$2 UNTARSEL=$3 GOLDEN=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/tarsel-gst-tools.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The registry is built in this process, not by GStreamer's scanner helper:
# on a loaded machine the handshake with the helper has been seen to hang
# the first program of the run.
export GST_PLUGIN_PATH="$PLUGIN_DIR" GST_REGISTRY="$work/registry.bin" GST_REGISTRY_FORK=no
passed=0 failed=0

# GStreamer's programs, each run bounded: on a loaded machine one has been
# seen, rarely, not to return after its work was done (its shutdown waits),
# which held the whole test. Such a run is given up after 30 s and run
# again, at most three times; a run that fails is not repeated.
bounded() {
  for attempt in 1 2 3; do
    timeout -k 5 30 "$@"
    rc=$?
    if [ "$rc" -ne 124 ] && [ "$rc" -ne 137 ]; then return "$rc"; fi
    echo "no return in 30 s (attempt $attempt): $1" >&2
  done
  return 124
}

check() { # check NAME COMMAND...: the command's status is the verdict
  name=$1
  shift
  if "$@" > "$work/log" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $name"
    sed 's/^/  /' "$work/log" | tail -n 15
  fi
}

# The samples untarsel restores from a stream made from a canonical WAV
# file (a 44-byte header and nothing after the audio).
restored_pcm() { # restored_pcm STREAM OUT
  "$UNTARSEL" -y "$1" "$work/restored.wav" > /dev/null 2>&1 && tail -c +45 "$work/restored.wav" > "$2"
}

decodes_to_untarsel() { # decodes_to_untarsel STREAM PIPELINE-HEAD: ... ! filesink location=x.raw
  stream=$1
  shift
  rm -f "$work/x.raw" "$work/want.raw"
  restored_pcm "$stream" "$work/want.raw" || return 1
  bounded gst-launch-1.0 -q "$@" ! filesink location="$work/x.raw" || return 1
  cmp "$work/want.raw" "$work/x.raw"
}

inspect() {
  out=$(bounded gst-inspect-1.0 tarsel) || return 1
  echo "$out" | grep -q 'tarseldec: Tarsel decoder' && echo "$out" | grep -q 'tarselenc: Tarsel encoder' &&
    echo "$out" | grep -q 'audio/x-tarsel: tr' && bounded gst-inspect-1.0 tarselenc | grep -q 'correction-location'
}
check "gst-inspect-1.0 lists the plugin's features" inspect

for name in lossless_default_s16 lossless_h_s24 lossless_ff_m16 hybrid_b320_s16 hybrid_b6_s24; do
  s=$GOLDEN/streams/$name.tr
  check "filesrc ! tarseldec: $name" decodes_to_untarsel "$s" filesrc location="$s" ! tarseldec
  check "uridecodebin: $name" decodes_to_untarsel "$s" uridecodebin uri="file://$s" ! audio/x-raw
done

# playbin: the decoder picked from the registry, the .trc beside the file
# used; the samples pass the player's converters unchanged.
playbin_plays() {
  s=$GOLDEN/streams/hybrid_b320_s16.tr
  restored_pcm "$s" "$work/want.raw" || return 1
  bounded gst-launch-1.0 -q playbin uri="file://$s" audio-sink="filesink location=$work/pb.raw" video-sink=fakesink &&
    cmp "$work/want.raw" "$work/pb.raw"
}
check "playbin plays a .tr file" playbin_plays

# A .tr made from a WAV file starts as one: the type finder must win.
discoverer() {
  "$TARSEL" -y "$GOLDEN/sources/s24.wav" "$work/d.tr" > /dev/null 2>&1 || return 1
  out=$(bounded gst-discoverer-1.0 "$work/d.tr") || return 1
  echo "$out"
  echo "$out" | grep -q 'Duration: 0:00:00.0136' && echo "$out" | grep -q 'Channels: 2' &&
    echo "$out" | grep -q 'Sample rate: 44100' && echo "$out" | grep -q 'Depth: 24' &&
    echo "$out" | grep -q 'audio/x-tarsel'
}
check "gst-discoverer-1.0 reports duration, channels, rate and depth" discoverer

# audiotestsrc's samples through tarselenc, restored by untarsel: a tee
# writes the same samples beside the stream.
encodes() { # encodes CAPS PROPERTIES
  caps=$1 props=$2
  rm -f "$work/e.tr" "$work/e.trc" "$work/e.raw" "$work/e.wav"
  # shellcheck disable=SC2086
  bounded gst-launch-1.0 -q audiotestsrc num-buffers=25 wave=pink-noise samplesperbuffer=1000 ! "$caps" ! tee name=t \
    t. ! queue ! filesink location="$work/e.raw" t. ! queue ! tarselenc $props ! filesink location="$work/e.tr" &&
    restored_pcm "$work/e.tr" "$work/e.pcm" && cmp "$work/e.raw" "$work/e.pcm"
}
check "tarselenc, S16LE stereo" encodes "audio/x-raw,format=S16LE,rate=44100,channels=2" ""
check "tarselenc, S24LE mono, high" encodes "audio/x-raw,format=S24LE,rate=48000,channels=1" "mode=high"
check "tarselenc, hybrid with its correction file" encodes "audio/x-raw,format=S16LE,rate=44100,channels=2" \
  "hybrid=256 correction-location=$work/e.trc"

# A pipe cannot seek: tarselenc refuses it when the pipeline goes to
# PAUSED, before any data flows, with that one error and no stream. (Once
# refused at its first buffer, with a second error from the source, it
# sometimes kept gst-launch from returning on a loaded machine; the run
# stays bounded.)
refuses_pipe() {
  bounded gst-launch-1.0 -q audiotestsrc num-buffers=5 ! audio/x-raw,format=S16LE ! tarselenc ! fdsink fd=1 \
    2> "$work/pipe.err" | cat > "$work/pipe.out"
  grep -q 'Downstream cannot seek' "$work/pipe.err" && [ "$(grep -c '^ERROR: from element' "$work/pipe.err")" = 1 ] &&
    [ ! -s "$work/pipe.out" ]
}
check "tarselenc refuses a pipe" refuses_pipe

# A stream read from a pipe decodes (push mode).
from_pipe() {
  s=$GOLDEN/streams/lossless_h_s16.tr
  restored_pcm "$s" "$work/want.raw" || return 1
  bounded sh -c 'cat "$1" | gst-launch-1.0 -q fdsrc fd=0 ! tarseldec ! filesink location="$2"' _ "$s" "$work/pipe.raw" &&
    cmp "$work/want.raw" "$work/pipe.raw"
}
check "fdsrc ! tarseldec (push mode)" from_pipe

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
