#!/bin/bash
# Benchmark: compress and restore every WAV of a corpus in each mode, check
# each restored file byte for byte, and report compression ratio, encode and
# decode speed (multiples of real time, from CPU time = user + sys, the best
# of BENCH_RUNS runs) and peak memory, next to Debian's flac at -0, -5 and -8
# on the same files. Every row shows its speed as a multiple of the
# matching flac setting's (enc/flac, dec/flac: above 1 is faster): -ff
# against flac -0, -h against -8, the other modes against -5.
#
# Hybrid modes are measured too: with -c the size of the main file alone and
# of both files, and the restore with the .trc beside the .tr, checked byte
# for byte; without -c the lossy restore, checked by untarsel against the
# stream's own checksum.
#
# A batch of many files (whole copies of the corpus, at least 4 files per
# core) is timed by the wall clock too, coded one file at a time and one
# file per core at a time (--jobs=0; flac under xargs -P), both directions,
# each restored file checked byte for byte.
#
#   tools/bench.sh BUILD_DIR [CORPUS_DIR]        (BENCH_RUNS=n: runs per measurement)
#
# BATCH_PER_CORE=n makes the batch at least n files per core (default 4).
# The batch lives in the work folder under TMPDIR (default /tmp): with
# TMPDIR=/dev/shm it measures the programs rather than the disk.
#
# Without CORPUS_DIR the shared corpus beside the repository is used when it
# is there, else a few generated samples. Exits non-zero when a restored file
# differs from its source.
set -u

BUILD=${1:-build}
CORPUS=${2:-}
MODES=("-ff" "-f" "" "-h" "-b320 -c" "-b320 -c -h" "-b4")
FLAC_LEVELS=("-0" "-5" "-8")

here=$(cd "$(dirname "$0")" && pwd)
for prog in tarsel untarsel make_sample; do
  if [ ! -x "$BUILD/$prog" ]; then
    echo "bench: $BUILD/$prog is missing; build first (make)" >&2
    exit 2
  fi
done
BUILD=$(cd "$BUILD" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/tarsel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# --- the files -------------------------------------------------------------

if [ -z "$CORPUS" ]; then
  for candidate in "$here/../../shared/corpus" ../shared/corpus; do
    if compgen -G "$candidate/*.wav" > /dev/null; then
      CORPUS=$(cd "$candidate" && pwd)
      break
    fi
  done
fi
if [ -n "$CORPUS" ]; then
  files=("$CORPUS"/*.wav)
  if [ ! -e "${files[0]}" ]; then
    echo "bench: no .wav files in $CORPUS" >&2
    exit 2
  fi
  echo "bench: corpus $CORPUS (${#files[@]} files)"
else
  echo "bench: no corpus found; generating samples"
  mkdir -p "$work/gen"
  gen() { "$BUILD/make_sample" "$work/gen/$1.wav" "${@:2}" || exit 2; }
  gen music_16b44k_stereo --seconds 20 --rate 44100 --bits 16 --channels 2 --extra-chunk --trailing 32
  gen music_16b8k_mono --seconds 20 --rate 8000 --bits 16 --channels 1
  gen music_24b96k_stereo --seconds 10 --rate 96000 --bits 24 --channels 2
  gen music_24b48k_mono --seconds 15 --rate 48000 --bits 24 --channels 1
  gen music_20b96k_stereo --seconds 8 --rate 96000 --bits 20 --channels 2
  gen noise_16b44k_stereo --seconds 5 --rate 44100 --bits 16 --channels 2 --signal noise
  files=("$work"/gen/*.wav)
fi

# Prints "seconds bits channels rate" from a RIFF/WAVE header, or "bad".
wav_info() {
  od -An -v -tu1 -N 65536 "$1" | awk '
    { for (i = 1; i <= NF; i++) b[n++] = $i }
    function le(at, k,   v, j) { v = 0; for (j = k - 1; j >= 0; j--) v = v * 256 + b[at + j]; return v }
    function tag(at) { return sprintf("%c%c%c%c", b[at], b[at + 1], b[at + 2], b[at + 3]) }
    END {
      if (n < 12 || tag(0) != "RIFF" || tag(8) != "WAVE") { print "bad"; exit }
      for (at = 12; at + 8 <= n; at += 8 + size + size % 2) {
        id = tag(at); size = le(at + 4, 4)
        if (id == "fmt ") { ch = le(at + 10, 2); rate = le(at + 12, 4); align = le(at + 20, 2); bits = le(at + 22, 2) }
        if (id == "data") {
          printf "%.6f %d %d %d\n", rate * align ? size / (rate * align) : 0, bits, ch, rate
          exit
        }
      }
      print "bad"
    }'
}

# --- measuring -------------------------------------------------------------

have_time=0
[ -x /usr/bin/time ] && have_time=1
[ $have_time = 0 ] && echo "bench: /usr/bin/time is missing; peak memory is not measured (shown as 0)"

# Each measurement is the fastest of BENCH_RUNS runs (default 3): on a
# machine shared with other work a single run varies by tens of percent.
RUNS=${BENCH_RUNS:-3}

# measure LOG CMD...: runs CMD RUNS times with its output in LOG; sets CPU
# (seconds, user + sys, the least of the runs) and RSS (peak KiB, the most,
# or 0 when unknown); returns CMD's status, stopping at its first failure.
measure() {
  local log=$1 status=0 run cpu rss
  shift
  local TIMEFORMAT='%3U %3S'
  CPU="" RSS=0
  for ((run = 0; run < RUNS; run++)); do
    rm -f "$work/rss"
    if [ $have_time = 1 ]; then
      { time /usr/bin/time -q -f %M -o "$work/rss" "$@" > "$log" 2>&1; } 2> "$work/cpu"
    else
      { time "$@" > "$log" 2>&1; } 2> "$work/cpu"
    fi
    status=$?
    [ $status = 0 ] || break
    cpu=$(awk '{ printf "%.3f", $1 + $2 }' "$work/cpu")
    CPU=$(awk -v a="$cpu" -v b="${CPU:-$cpu}" 'BEGIN { printf "%.3f", a < b ? a : b }')
    rss=0
    [ -s "$work/rss" ] && rss=$(tail -n 1 "$work/rss")
    [ "$rss" -gt "$RSS" ] && RSS=$rss
  done
  [ -n "$CPU" ] || CPU=0
  return $status
}

# The programs update their progress in place; this is their last line.
last_line() { tr '\r\b' '\n\n' < "$1" | sed -n '/[^ ]/p' | tail -n 1; }

size_of() { wc -c < "$1" | tr -d ' '; }

# --- flac --------------------------------------------------------------------

have_flac=0
if command -v flac > /dev/null 2>&1; then
  have_flac=1
elif [ "$(id -u)" = 0 ] && command -v apt-get > /dev/null 2>&1; then
  echo "bench: flac is missing; installing it with apt-get"
  if DEBIAN_FRONTEND=noninteractive apt-get install -y -qq flac > "$work/apt.log" 2>&1 ||
     { apt-get update -qq > /dev/null 2>&1 &&
       DEBIAN_FRONTEND=noninteractive apt-get install -y -qq flac > "$work/apt.log" 2>&1; }; then
    command -v flac > /dev/null 2>&1 && have_flac=1
  fi
fi
if [ $have_flac = 0 ]; then
  echo "bench: flac is not available (and could not be installed); going on without it"
fi

# results.tsv: tool label, file index, source bytes, compressed bytes, audio
# seconds, encode CPU, decode CPU, encode RSS, decode RSS, compressed bytes
# with the correction file (the same as column 4 when there is none)
results=$work/results.tsv
: > "$results"
declare -a secs flac_ok
for i in "${!files[@]}"; do
  read -r s bits ch rate <<< "$(wav_info "${files[$i]}")"
  if [ "$s" = bad ]; then
    echo "bench: ${files[$i]} is not a RIFF/WAVE file; left out" >&2
    unset 'files[i]'
    continue
  fi
  secs[$i]=$s
  flac_ok[$i]=$have_flac
done

failures=0

# One row per tool and file. Every tool is measured on a file before the next
# file, so that a change in the machine's load falls on all tools alike.
flac_file() {
  local i=$1 level=$2 f=${files[$1]} enc enc_rss
  rm -f "$work/x.flac" "$work/x.wav"
  if ! measure "$work/enc.log" flac -s -f "$level" -o "$work/x.flac" "$f"; then
    echo "  flac refuses $(basename "$f"): $(last_line "$work/enc.log"); left out of the flac figures"
    flac_ok[$i]=0
    return
  fi
  enc=$CPU enc_rss=$RSS
  if ! measure "$work/dec.log" flac -s -f -d -o "$work/x.wav" "$work/x.flac"; then
    echo "  flac cannot decode its own file for $(basename "$f"): $(last_line "$work/dec.log")"
    flac_ok[$i]=0
    return
  fi
  printf '%s\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "flac $level" "$i" "$(size_of "$f")" \
    "$(size_of "$work/x.flac")" "${secs[$i]}" "$enc" "$CPU" "$enc_rss" "$RSS" "$(size_of "$work/x.flac")" \
    >> "$results"
}

# A hybrid mode without its correction file restores an approximation,
# which untarsel tests against the stream's checksum.
is_lossy() { case " $1 " in *" -b"*) case " $1 " in *" -c "*) return 1 ;; *) return 0 ;; esac ;; esac; return 1; }

declare -a tarsel_ok
tarsel_file() {
  local i=$1 m=$2 mode=${MODES[$2]} f=${files[$1]} enc enc_rss both status
  rm -f "$work/x.tr" "$work/x.trc" "$work/x.wav"
  # shellcheck disable=SC2086
  measure "$work/enc.log" "$BUILD/tarsel" -y $mode "$f" "$work/x.tr"
  status=$?
  if [ $status = 1 ]; then
    # A file the product refuses (an unsupported format, say) is left out
    # of every tarsel figure, so that all modes cover the same files.
    echo "  tarsel refuses $(basename "$f"): $(last_line "$work/enc.log"); left out of the tarsel figures"
    tarsel_ok[$i]=0
    return
  fi
  if [ $status != 0 ] || [ ! -f "$work/x.tr" ]; then
    echo "  FAIL: compression of $(basename "$f") with tarsel ${mode:-(default)} failed (status $status): $(last_line "$work/enc.log")"
    failures=$((failures + 1))
    tarsel_ok[$i]=0
    return
  fi
  enc=$CPU enc_rss=$RSS
  if ! measure "$work/dec.log" "$BUILD/untarsel" -y "$work/x.tr" "$work/x.wav"; then
    echo "  FAIL: restoring $(basename "$f") (${mode:-(default)}) failed: $(last_line "$work/dec.log")"
    failures=$((failures + 1))
    return
  fi
  if ! is_lossy "$mode" && ! cmp -s "$f" "$work/x.wav"; then
    echo "  FAIL: restored $(basename "$f") (${mode:-(default)}) differs from the source"
    failures=$((failures + 1))
    return
  fi
  both=$(size_of "$work/x.tr")
  [ -f "$work/x.trc" ] && both=$((both + $(size_of "$work/x.trc")))
  printf '%s\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "tarsel ${mode:-(default)}" "$i" "$(size_of "$f")" \
    "$(size_of "$work/x.tr")" "${secs[$i]}" "$enc" "$CPU" "$enc_rss" "$RSS" "$both" >> "$results"
  # The same stream decoded through the library into a buffer (no file
  # written, so less work than untarsel's restore); no encode figure.
  if [ -x "$BUILD/library_decode" ]; then
    if measure "$work/lib.log" "$BUILD/library_decode" "$work/x.tr"; then
      printf '%s\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "libtarsel ${mode:-(default)}" "$i" "$(size_of "$f")" \
        "$(size_of "$work/x.tr")" "${secs[$i]}" 0 "$CPU" 0 "$RSS" "$both" >> "$results"
    else
      echo "  FAIL: decoding $(basename "$f") (${mode:-(default)}) through the library failed: $(last_line "$work/lib.log")"
      failures=$((failures + 1))
    fi
  fi
  # And through the GStreamer plugin in a gst-launch-1.0 pipeline (the .trc
  # beside the file found by tarseldec); no file written either.
  if [ $have_gst = 1 ]; then
    if measure "$work/gst.log" env GST_PLUGIN_PATH="$BUILD/gstreamer" GST_REGISTRY="$work/gst-registry.bin" \
         gst-launch-1.0 -q filesrc location="$work/x.tr" ! tarseldec ! fakesink; then
      printf '%s\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "gst-launch ${mode:-(default)}" "$i" "$(size_of "$f")" \
        "$(size_of "$work/x.tr")" "${secs[$i]}" 0 "$CPU" 0 "$RSS" "$both" >> "$results"
    else
      echo "  FAIL: decoding $(basename "$f") (${mode:-(default)}) through tarseldec failed: $(last_line "$work/gst.log")"
      failures=$((failures + 1))
    fi
  fi
}

# The GStreamer plugin's row, when it is built and gst-launch-1.0 is there;
# the registry (in the work folder) is made once, outside the measures.
have_gst=0
if [ -f "$BUILD/gstreamer/libgsttarsel.so" ] && command -v gst-launch-1.0 > /dev/null &&
   GST_PLUGIN_PATH="$BUILD/gstreamer" GST_REGISTRY="$work/gst-registry.bin" gst-inspect-1.0 tarseldec > /dev/null 2>&1; then
  have_gst=1
fi

for i in "${!files[@]}"; do tarsel_ok[$i]=1; done
for i in "${!files[@]}"; do
  echo "bench: $(basename "${files[$i]}")"
  if [ $have_flac = 1 ]; then
    for level in "${FLAC_LEVELS[@]}"; do
      [ "${flac_ok[$i]}" = 1 ] && flac_file "$i" "$level"
    done
  fi
  for m in "${!MODES[@]}"; do
    [ "${tarsel_ok[$i]}" = 1 ] && tarsel_file "$i" "$m"
  done
done

# A file refused at a later level or mode must not count at the earlier ones.
for i in "${!files[@]}"; do
  if [ "${flac_ok[$i]}" != 1 ]; then
    awk -F'\t' -v i="$i" '!($1 ~ /^flac / && $2 == i)' "$results" > "$results.new" && mv "$results.new" "$results"
  fi
  if [ "${tarsel_ok[$i]}" != 1 ]; then
    awk -F'\t' -v i="$i" '!($1 ~ /^tarsel / && $2 == i)' "$results" > "$results.new" && mv "$results.new" "$results"
  fi
done

tarsel_labels=()
for mode in "${MODES[@]}"; do tarsel_labels+=("tarsel ${mode:-(default)}"); done
library_labels=()
if [ -x "$BUILD/library_decode" ]; then
  for mode in "${MODES[@]}"; do library_labels+=("libtarsel ${mode:-(default)}"); done
fi
gst_labels=()
if [ $have_gst = 1 ]; then
  for mode in "${MODES[@]}"; do gst_labels+=("gst-launch ${mode:-(default)}"); done
fi
rm -f "$work/x.tr" "$work/x.trc" "$work/x.wav" "$work/x.flac"

# --- batch -------------------------------------------------------------------

# Many files at once: the corpus is replicated, as symbolic links with
# distinct names, into whole copies until there are at least 4 files per
# core, and each tool codes the whole batch one file after another and then
# one file per core at a time (--jobs=0, or xargs -P for flac). These runs
# are timed by the wall clock, the least of BENCH_RUNS runs; the two ways of
# a direction take turns, so that a change in the machine's load falls on
# both alike.
cores=$(nproc 2> /dev/null || getconf _NPROCESSORS_ONLN 2> /dev/null || echo 1)
BATCH_PER_CORE=${BATCH_PER_CORE:-4}
batch=$work/batch
mkdir -p "$batch"
# batch.tsv: tool label, direction, files, audio seconds, sequential wall
# seconds, parallel wall seconds ("-" when the parallel run failed)
batch_results=$work/batch.tsv
: > "$batch_results"

absolute() { case $1 in /*) printf '%s\n' "$1" ;; *) printf '%s/%s\n' "$PWD" "$1" ;; esac; }

least() { awk -v a="$1" -v b="${2:-$1}" 'BEGIN { printf "%.3f", a < b ? a : b }'; }

# make_batch DIR IDS: links every file of IDS (indices, space separated)
# into DIR, as many whole copies as make at least BATCH_PER_CORE files per core; sets
# BATCH_N (files) and BATCH_SECS (audio seconds in all).
make_batch() {
  local dir=$1 copies copy i
  local -a list
  read -r -a list <<< "$2"
  BATCH_N=0 BATCH_SECS=0
  [ ${#list[@]} -gt 0 ] || return 1
  mkdir -p "$dir" || return 1
  copies=$(((BATCH_PER_CORE * cores + ${#list[@]} - 1) / ${#list[@]}))
  for ((copy = 1; copy <= copies; copy++)); do
    for i in "${list[@]}"; do
      ln -s "$(absolute "${files[$i]}")" "$dir/c${copy}_$(basename "${files[$i]}")" || return 1
    done
  done
  BATCH_N=$((copies * ${#list[@]}))
  BATCH_SECS=$(for i in "${list[@]}"; do echo "${secs[$i]}"; done |
    awk -v c="$copies" '{ s += $1 } END { printf "%.6f", c * s }')
}

# wall LOG DIR CMD...: empties the output directory DIR, then runs CMD once
# with its output in LOG; sets WALL (elapsed seconds); returns CMD's status.
wall() {
  local log=$1 dir=$2 status
  shift 2
  local TIMEFORMAT='%3R'
  rm -rf "$dir" && mkdir -p "$dir" || return 125
  { time "$@" > "$log" 2>&1; } 2> "$work/wall"
  status=$?
  WALL=$(tail -n 1 "$work/wall")
  return $status
}

# same_files SRC DST EXT WHAT REF: compares every file of directory SRC
# with the file of the same stem and extension EXT in DST; reports and
# counts each one that is missing or differs ("WHAT: name differs from REF").
same_files() {
  local src=$1 dst=$2 ext=$3 what=$4 ref=$5 f name
  for f in "$src"/*; do
    name=$(basename "$f")
    name=${name%.*}$ext
    if ! cmp -s "$f" "$dst/$name"; then
      echo "  FAIL: $what: $name differs from $ref"
      failures=$((failures + 1))
    fi
  done
}

# batch_pair LABEL DIRECTION PROGRAM PATTERN SEQ_OUT PAR_OUT: RUNS turns of
# PROGRAM -y PATTERN SEQ_OUT/ (one job, the default) and the same with
# --jobs=0 into PAR_OUT; appends the least wall times to the results ("-"
# for a parallel run that failed). Returns 0, 1 when the parallel run
# failed, 2 when the sequential one did (nothing is appended then). Each
# failure is reported and counted.
batch_pair() {
  local label=$1 direction=$2 program=$3 pattern=$4 seq_out=$5 par_out=$6 run status seq="" par=""
  local log=$batch/$direction.log
  for ((run = 0; run < RUNS; run++)); do
    if ! wall "$log" "$seq_out" "$BUILD/$program" -y "$pattern" "$seq_out/"; then
      echo "  FAIL: $program over the batch failed: $(last_line "$log")"
      failures=$((failures + 1))
      return 2
    fi
    seq=$(least "$WALL" "$seq")
    [ "$par" = - ] && continue
    wall "$log" "$par_out" "$BUILD/$program" --jobs=0 -y "$pattern" "$par_out/"
    status=$?
    if [ $status != 0 ]; then
      echo "  FAIL: $program --jobs=0 over the batch failed (status $status): $(last_line "$log")"
      failures=$((failures + 1))
      par=-
    else
      par=$(least "$WALL" "$par")
    fi
  done
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$label" "$direction" "$BATCH_N" "$BATCH_SECS" "$seq" "${par:--}" >> "$batch_results"
  [ "$par" != - ] || return 1
}

# The tarsel default mode over the batch, encoding the wave files and
# restoring the .tr files the sequential run made. The parallel run must
# give the same bytes, and every restore its source.
tarsel_batch() {
  local i status ids=""
  for i in "${!files[@]}"; do [ "${tarsel_ok[$i]}" = 1 ] && ids+="$i "; done
  make_batch "$batch/wav" "$ids" || return
  echo "bench: batch of $BATCH_N files, tarsel (default)"
  batch_pair "tarsel (default)" encode tarsel "$batch/wav/*.wav" "$batch/tr1" "$batch/tr0"
  status=$?
  [ $status = 2 ] && return
  [ $status = 0 ] && same_files "$batch/tr1" "$batch/tr0" .tr "tarsel --jobs=0" "the sequential run's"
  rm -rf "$batch/tr0"
  batch_pair "tarsel (default)" decode untarsel "$batch/tr1/*.tr" "$batch/out1" "$batch/out0"
  status=$?
  [ $status = 2 ] && return
  same_files "$batch/wav" "$batch/out1" .wav "untarsel over the batch" "its source"
  [ $status = 0 ] && same_files "$batch/wav" "$batch/out0" .wav "untarsel --jobs=0 over the batch" "its source"
  rm -rf "$batch/out0" "$batch/out1"
}

# flac -5 over the same kind of batch, of the files it accepted above:
# xargs -P 1 against xargs -P (cores), so that both ways start the same
# processes.
flac_batch() {
  local i f run p t ids=""
  for i in "${!files[@]}"; do [ "${flac_ok[$i]}" = 1 ] && ids+="$i "; done
  make_batch "$batch/fwav" "$ids" || return
  echo "bench: batch of $BATCH_N files, flac -5"
  for f in "$batch/fwav"/*.wav; do basename "$f" .wav; done > "$batch/flac.list"
  local -A best
  for ((run = 0; run < RUNS; run++)); do
    for p in 1 "$cores"; do
      if ! wall "$batch/enc.log" "$batch/flac$p" xargs -a "$batch/flac.list" -d '\n' -P "$p" -I{} \
           flac -s -f -5 -o "$batch/flac$p/{}.flac" "$batch/fwav/{}.wav"; then
        echo "  flac -5 over the batch failed: $(last_line "$batch/enc.log"); left out of the batch figures"
        return
      fi
      best[enc$p]=$(least "$WALL" "${best[enc$p]:-}")
    done
  done
  for ((run = 0; run < RUNS; run++)); do
    for p in 1 "$cores"; do
      if ! wall "$batch/dec.log" "$batch/fout" xargs -a "$batch/flac.list" -d '\n' -P "$p" -I{} \
           flac -s -f -d -o "$batch/fout/{}.wav" "$batch/flac1/{}.flac"; then
        echo "  flac -5 cannot decode its batch: $(last_line "$batch/dec.log"); left out of the batch figures"
        return
      fi
      best[dec$p]=$(least "$WALL" "${best[dec$p]:-}")
    done
  done
  for t in encode decode; do
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "flac -5" "$t" "$BATCH_N" "$BATCH_SECS" "${best[${t:0:3}1]}" \
      "${best[${t:0:3}$cores]}" >> "$batch_results"
  done
}

tarsel_batch
rm -rf "${batch:?}"/*
[ $have_flac = 1 ] && flac_batch
rm -rf "$batch"

# --- report ------------------------------------------------------------------

labels=("${tarsel_labels[@]}" "${library_labels[@]}" "${gst_labels[@]}")
[ $have_flac = 1 ] && for level in "${FLAC_LEVELS[@]}"; do labels+=("flac $level"); done

# table TITLE SUBSET: totals per tool over the files in SUBSET (indices,
# space separated); a tool that has no row for one of them is not shown.
table() {
  local title=$1 subset=$2
  awk -F'\t' -v title="$title" -v subset="$subset" -v order="$(printf '%s\n' "${labels[@]}")" '
    BEGIN {
      nsub = split(subset, ids, " "); for (k = 1; k <= nsub; k++) want[ids[k]] = 1
      nl = split(order, tools, "\n")
    }
    ($2 in want) {
      t = $1; count[t]++; src[t] += $3; out[t] += $4; sec[t] += $5; enc[t] += $6; dec[t] += $7; all[t] += $10
      if ($8 > erss[t]) erss[t] = $8
      if ($9 > drss[t]) drss[t] = $9
    }
    END {
      for (k = 1; k <= nl; k++) if (count[tools[k]] == nsub) { shown = 1; s = src[tools[k]]; a = sec[tools[k]] }
      if (!shown) exit
      printf "\n%s: %d files, %.1f s of audio, %.1f MB\n", title, nsub, a, s / 1e6
      printf "  %-22s %8s %8s %7s %9s %9s %8s %8s %8s %8s %-8s\n", "", "size", "w/ .trc", "saved", "enc xRT", "dec xRT",
             "enc MiB", "dec MiB", "enc/flac", "dec/flac", "vs"
      for (k = 1; k <= nl; k++) {
        t = tools[k]
        if (count[t] != nsub) continue
        f = matching_flac(t)
        er = "-"; dr = "-"
        if (f != "" && count[f] == nsub) {
          if (enc[t] > 0 && enc[f] > 0) er = sprintf("%.2fx", enc[f] / enc[t])
          if (dec[t] > 0 && dec[f] > 0) dr = sprintf("%.2fx", dec[f] / dec[t])
        } else {
          f = ""
        }
        printf "  %-22s %7.2f%% %7.2f%% %6.2f%% %9s %9.1f %8s %8.1f %8s %8s %-8s\n", t, 100 * out[t] / src[t],
               100 * all[t] / src[t], 100 - 100 * all[t] / src[t],
               (enc[t] > 0 ? sprintf("%.1f", sec[t] / enc[t]) : "-"), (dec[t] > 0 ? sec[t] / dec[t] : 0),
               (erss[t] > 0 ? sprintf("%.1f", erss[t] / 1024) : "-"), drss[t] / 1024, er, dr, f
      }
    }
    # The flac setting each mode is held against: -ff against -0, -h (and
    # hybrid -h) against -8, every other mode against -5.
    function matching_flac(t,    mode) {
      if (t ~ /^flac /) return ""
      mode = t; sub(/^[^ ]+ /, "", mode)
      if (mode == "-ff") return "flac -0"
      if (mode ~ /-h/) return "flac -8"
      return "flac -5"
    }' "$results"
}

# Per file: compressed size (with the correction file) in % of the source,
# one column per tool.
per_file() {
  local names
  names=$(for i in "${!files[@]}"; do printf '%s\t%s\n' "$i" "$(basename "${files[$i]}" .wav)"; done)
  awk -F'\t' -v names="$names" -v order="$(printf '%s\n' "${labels[@]}")" '
    BEGIN {
      nf = split(names, lines, "\n")
      for (k = 1; k <= nf; k++) { split(lines[k], p, "\t"); idx[k] = p[1]; name[p[1]] = p[2] }
      nl = 0
      n = split(order, all_tools, "\n")
      # The rows of the library and of the plugin have the sizes of the tarsel rows.
      for (k = 1; k <= n; k++) if (all_tools[k] !~ /^(libtarsel|gst-launch) /) tools[++nl] = all_tools[k]
    }
    { ratio[$1, $2] = 100 * $10 / $3 }
    END {
      printf "\ncompressed size with the correction file where there is one, %% of the source\n  %-34s", "file"
      for (k = 1; k <= nl; k++) { t = tools[k]; sub(/^tarsel /, "", t); printf " %11s", t }
      printf "\n"
      for (r = 1; r <= nf; r++) {
        i = idx[r]; printf "  %-34s", substr(name[i], 1, 34)
        for (k = 1; k <= nl; k++) {
          if ((tools[k], i) in ratio) printf " %10.2f%%", ratio[tools[k], i]; else printf " %11s", "-"
        }
        printf "\n"
      }
    }' "$results"
}

all_ids="${!files[*]}"
flac_ids=""
for i in "${!files[@]}"; do [ "${flac_ok[$i]}" = 1 ] && flac_ids+="$i "; done

per_file
table "all files" "$all_ids"
if [ $have_flac = 1 ] && [ "$flac_ids" != "$all_ids " ] && [ -n "$flac_ids" ]; then
  table "files flac accepts" "$flac_ids"
fi
echo
echo "xRT: audio seconds per CPU second (user + sys); MiB: peak resident memory of one run"
echo "size: the compressed file alone; w/ .trc and saved: with the correction file (-c), restored from both"
echo "-b4: lossy, restored from the main file alone and checked against its checksum"
[ ${#library_labels[@]} -gt 0 ] &&
  echo "libtarsel: the same streams decoded through the library into a buffer (tools/library_decode.c), no file written"
[ ${#gst_labels[@]} -gt 0 ] &&
  echo "gst-launch: the same streams through gst-launch-1.0 filesrc ! tarseldec ! fakesink (process start included)"

# The batch: wall seconds one file at a time and with one file per core,
# the speed-up, the speed-up per core, and the parallel run's multiple of
# real time.
if [ -s "$batch_results" ]; then
  awk -F'\t' -v cores="$cores" -v runs="$RUNS" '
    BEGIN {
      printf "\nbatch: wall time over the whole batch, %d core%s, best of %d run%s\n", cores, cores == 1 ? "" : "s",
             runs, runs == 1 ? "" : "s"
      printf "  %-19s %-6s %6s %8s %9s %9s %9s %8s %9s\n", "", "", "files", "audio s", "seq s", "par s",
             "speed-up", "/cores", "par xRT"
    }
    {
      printf "  %-19s %-6s %6d %8.1f %9.2f", $1, $2, $3, $4, $5
      if ($6 == "-" || $6 <= 0) printf " %9s %9s %8s %9s\n", "-", "-", "-", "-"
      else printf " %9.2f %8.2fx %8.2f %9.1f\n", $6, $5 / $6, $5 / $6 / cores, $4 / $6
    }' "$batch_results"
  echo
  echo "seq: one file after another; par: tarsel/untarsel --jobs=0, flac under xargs -P (cores); /cores: speed-up per core"
  echo "par xRT: audio seconds per wall second of the parallel run; -: the parallel run failed"
fi

if [ $failures -gt 0 ]; then
  echo "bench: FAIL: $failures restored file(s) did not match their source" >&2
  exit 1
fi
