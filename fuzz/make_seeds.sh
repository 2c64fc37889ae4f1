#!/bin/sh
# Seed corpora for the fuzz targets, made from the sample generator's
# sources and from compressing them with tarsel in every mode:
#   OUT/pack    each source behind every mode-table byte (0 to 31)
#   OUT/unpack  each compressed file behind a 0 byte, and each one with a
#               correction file as 1, the length (16 bits), both files
#   OUT/header  each compressed file as it is, and copies of a few marked
#               as stream versions 1 and 2
#   OUT/library_encode  each source behind settings bytes, as a RIFF file
#               and as packed PCM behind a canonical format
#   make_seeds.sh MAKE_SAMPLE TARSEL OUT
set -eu
make_sample=$1 tarsel=$2 out=$3
work=$out/work
rm -rf "$out"
mkdir -p "$work" "$out/pack" "$out/unpack" "$out/header" "$out/library_encode"

# Short sources keep the fuzzers fast; one crosses a 4096-frame block.
sample() {
  name=$1
  shift
  "$make_sample" "$work/$name.wav" --rate 8000 --seconds 0.02 "$@"
}
sample stereo16
sample mono16 --channels 1 --signal noise
sample stereo24 --bits 24 --signal noise --seed 2
sample mono20 --channels 1 --bits 20 --signal ramp
sample stereo18 --bits 18 --extra-chunk --trailing 5
sample mono17 --channels 1 --bits 17 --signal full_scale --trailing 11
sample silence --channels 1 --signal silence --seconds 0.6 --trailing 20
sample empty --seconds 0

# One byte as three octal digits, for printf.
octal() { printf '\\%03o' "$1"; }

row=0
while [ $row -lt 32 ]; do
  for src in "$work"/*.wav; do
    name=$(basename "$src" .wav)
    { printf "$(octal $row)"; cat "$src"; } >"$out/pack/$name-$row"
  done
  row=$((row + 1))
done

# The library's encoder (see library_encode_fuzz.cpp for the bytes): a
# settings byte and a hybrid byte, then the source as a RIFF file (form 1,
# or 3 with the frame count given) or its bytes as packed PCM of a
# canonical format (form 4, some bytes after the audio): stereo 16-bit,
# mono 24-bit and stereo 20-bit at 8000 Hz.
while read -r tag settings; do
  for src in "$work"/*.wav; do
    name=$(basename "$src" .wav)
    { printf "$settings\001"; cat "$src"; } >"$out/library_encode/$name-$tag-riff"
    { printf "$settings\003"; cat "$src"; } >"$out/library_encode/$name-$tag-riff-counted"
  done
  src=$work/stereo16.wav
  { printf "$settings\004\002\002\100\037\000"; cat "$src"; } >"$out/library_encode/$tag-s16"
  { printf "$settings\004\001\012\100\037\000"; cat "$src"; } >"$out/library_encode/$tag-m24"
  { printf "$settings\004\002\006\100\037\000"; cat "$src"; } >"$out/library_encode/$tag-s20"
done <<SETTINGS
ff \000\000
f \001\000
normal \002\000
h \003\000
j0 \006\000
b324 \002\044
b324c \102\044
hb6cs1 \143\003
b24cs0n \322\025
SETTINGS

# Every mode the command line offers; a mode this tarsel refuses (hybrid
# before it is available) gives no seeds. Raw modes read the sample files
# as raw PCM.
n=0
while read -r tag options; do
  for src in "$work"/*.wav; do
    name=$(basename "$src" .wav)
    tr=$work/$name-$tag.tr
    trc=$work/$name-$tag.trc
    # shellcheck disable=SC2086
    "$tarsel" -y $options "$src" "$tr" >/dev/null 2>&1 || continue
    cp "$tr" "$out/header/$name-$tag"
    { printf '\000'; cat "$tr"; } >"$out/unpack/$name-$tag"
    if [ -f "$trc" ]; then
      length=$(wc -c <"$tr")
      { printf "\\001$(octal $((length & 255)))$(octal $((length >> 8 & 255)))"; cat "$tr" "$trc"; } \
        >"$out/unpack/$name-$tag-corrected"
    fi
    n=$((n + 1))
  done
done <<MODES
ff -ff
f -f
normal
h -h
j0 -j0
hj0 -h -j0
r1 -r1
r2 -r2
b320 -b320
b320c -b320 -c
hb6c -h -b6 -c -s1
b24c -b24 -c -s0
MODES
[ $n -gt 0 ] || { echo "make_seeds.sh: tarsel compressed nothing" >&2; exit 1; }

# Versions 1 and 2: the same header position (a plain 44-byte RIFF header),
# another version number; what follows is then whatever it decodes to.
for version in 1 2; do
  for tag in normal f; do
    src=$work/stereo16-$tag.tr
    copy=$out/header/stereo16-$tag-v$version
    cp "$src" "$copy"
    printf "$(octal $version)\\000" | dd of="$copy" bs=1 seek=52 conv=notrunc 2>/dev/null
    { printf '\000'; cat "$copy"; } >"$out/unpack/stereo16-$tag-v$version"
  done
done

rm -rf "$work"
touch "$out/made"
