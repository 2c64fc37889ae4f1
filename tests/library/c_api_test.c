/* libtarsel as a C program sees it, built against the installed header and
   library: every pinned stream decodes to the bytes untarsel restores (from
   a path and through callbacks over a FILE*, with its correction file and
   without), seeks give the samples of a decode from the start, the encoder
   writes exactly the .tr and .trc bytes of tarsel for the same samples in
   every mode, and bad input gets its status.
   Usage: c_api_test GOLDEN_DIR TARSEL UNTARSEL SCRATCH_DIR
   Prints one line per failure and "N passed, M failed" at the end. */
#define _POSIX_C_SOURCE 200809L
#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <tarsel/tarsel.h>

static int passed, failed;

/* One check: counted, and a line when it fails. */
static bool check(bool ok, const char* fmt, ...) {
  if (ok) {
    ++passed;
    return true;
  }
  ++failed;
  va_list args;
  va_start(args, fmt);
  vprintf(fmt, args);
  va_end(args);
  putchar('\n');
  return false;
}

/* snprintf for paths and commands: exits when the text does not fit. */
static void print_to(char* out, size_t size, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int n = vsnprintf(out, size, fmt, args);
  va_end(args);
  if (n < 0 || (size_t)n >= size) {
    fprintf(stderr, "a path or command too long: %s\n", out);
    exit(2);
  }
}

/* ---- a growable buffer, and byte I/O over it --------------------------- */

typedef struct Buffer {
  unsigned char* data;
  size_t size, capacity, pos;
} Buffer;

static void buffer_reserve(Buffer* b, size_t n) {
  if (n <= b->capacity) return;
  size_t c = b->capacity ? b->capacity : 4096;
  while (c < n) c *= 2;
  b->data = realloc(b->data, c);
  if (b->data == NULL) {
    fprintf(stderr, "out of memory\n");
    exit(2);
  }
  b->capacity = c;
}

static void buffer_append(Buffer* b, const void* bytes, size_t n) {
  buffer_reserve(b, b->size + n);
  if (n) memcpy(b->data + b->size, bytes, n);
  b->size += n;
}

static void buffer_free(Buffer* b) {
  free(b->data);
  memset(b, 0, sizeof *b);
}

static bool buffers_equal(const Buffer* a, const Buffer* b) {
  return a->size == b->size && (a->size == 0 || memcmp(a->data, b->data, a->size) == 0);
}

static int64_t buffer_io_read(void* user, void* buf, size_t n) {
  Buffer* b = user;
  size_t left = b->pos < b->size ? b->size - b->pos : 0;
  if (n > left) n = left;
  memcpy(buf, b->data + b->pos, n);
  b->pos += n;
  return (int64_t)n;
}

static int64_t buffer_io_write(void* user, const void* buf, size_t n) {
  Buffer* b = user;
  buffer_reserve(b, b->pos + n);
  if (b->pos > b->size) memset(b->data + b->size, 0, b->pos - b->size);
  memcpy(b->data + b->pos, buf, n);
  b->pos += n;
  if (b->pos > b->size) b->size = b->pos;
  return (int64_t)n;
}

static int buffer_io_seek(void* user, int64_t offset) {
  if (offset < 0) return -1;
  ((Buffer*)user)->pos = (size_t)offset;
  return 0;
}

static int64_t buffer_io_tell(void* user) { return (int64_t)((Buffer*)user)->pos; }
static int64_t buffer_io_length(void* user) { return (int64_t)((Buffer*)user)->size; }

static const TarselIO buffer_io = {buffer_io_read, buffer_io_write, buffer_io_seek, buffer_io_tell, buffer_io_length};

/* ---- byte I/O over a FILE* (for decoding) ------------------------------- */

static int64_t file_io_read(void* user, void* buf, size_t n) {
  size_t got = fread(buf, 1, n, user);
  return got == 0 && ferror((FILE*)user) ? -1 : (int64_t)got;
}

static int file_io_seek(void* user, int64_t offset) { return fseeko(user, (off_t)offset, SEEK_SET); }
static int64_t file_io_tell(void* user) { return (int64_t)ftello(user); }

static int64_t file_io_length(void* user) {
  off_t here = ftello(user);
  if (here < 0 || fseeko(user, 0, SEEK_END) != 0) return -1;
  off_t end = ftello(user);
  return fseeko(user, here, SEEK_SET) == 0 ? (int64_t)end : -1;
}

static const TarselIO file_io = {file_io_read, NULL, file_io_seek, file_io_tell, file_io_length};

/* ---- files and programs ------------------------------------------------- */

static bool read_file(const char* path, Buffer* out) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return false;
  unsigned char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) buffer_append(out, chunk, n);
  fclose(f);
  return true;
}

static bool write_file(const char* path, const Buffer* b) {
  FILE* f = fopen(path, "wb");
  if (f == NULL) return false;
  bool ok = fwrite(b->data, 1, b->size, f) == b->size;
  return fclose(f) == 0 && ok;
}

static bool file_exists(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f) fclose(f);
  return f != NULL;
}

/* Runs a shell command, its standard output into `out`: true when it
   exits with 0. */
static bool run(const char* command, Buffer* out) {
  FILE* p = popen(command, "r");
  if (p == NULL) return false;
  unsigned char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0)
    if (out) buffer_append(out, chunk, n);
  int status = pclose(p);
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

static const char *golden, *tarsel_program, *untarsel_program, *scratch;

/* ---- decoding ----------------------------------------------------------- */

enum { CHUNK = 1000 };

/* The file a stream restores to: the stored RIFF header, the packed PCM
   and the bytes that followed the audio. Returns the first status that is
   not TARSEL_OK. */
static TarselStatus restore(TarselDecoder* dec, Buffer* out) {
  TarselInfo info;
  const uint8_t* bytes;
  size_t size, got;
  TarselStatus s = tarsel_decoder_info(dec, &info);
  if (s == TARSEL_OK) s = tarsel_decoder_riff_header(dec, &bytes, &size);
  if (s != TARSEL_OK) return s;
  buffer_append(out, bytes, size);
  const size_t frame_bytes = (size_t)(info.channels * info.bytes_per_sample);
  unsigned char pcm[CHUNK * 6];
  do {
    s = tarsel_decoder_read_packed(dec, pcm, CHUNK, &got);
    buffer_append(out, pcm, got * frame_bytes);
  } while (s == TARSEL_OK && got != 0);
  if (s == TARSEL_OK) s = tarsel_decoder_trailing(dec, &bytes, &size);
  if (s == TARSEL_OK) buffer_append(out, bytes, size);
  return s;
}

/* Every value from the current position to the end, appended to `values`
   (int32_t). Returns the status of the last read. */
static TarselStatus read_values(TarselDecoder* dec, Buffer* values) {
  TarselInfo info;
  tarsel_decoder_info(dec, &info);
  int32_t chunk[CHUNK * 2];
  size_t got;
  TarselStatus s;
  do {
    s = tarsel_decoder_read(dec, chunk, CHUNK, &got);
    buffer_append(values, chunk, got * (size_t)info.channels * sizeof(int32_t));
  } while (s == TARSEL_OK && got != 0);
  return s;
}

/* Restores what the open that returned `open_status` filled *dec with
   (taken through the pointer: the open runs first), and closes it. */
static TarselStatus restore_opened(TarselStatus open_status, TarselDecoder** dec, Buffer* out) {
  if (open_status != TARSEL_OK) return open_status;
  TarselStatus s = restore(*dec, out);
  tarsel_decoder_close(*dec);
  return s;
}

static void check_restored(const char* name, const char* how, TarselStatus s, const Buffer* got,
                           const Buffer* expected) {
  check(s == TARSEL_OK && buffers_equal(got, expected), "%s (%s): %s, %zu bytes where untarsel restores %zu%s", name,
        how, tarsel_status_text(s), got->size, expected->size, got->size == expected->size ? ", different ones" : "");
}

/* A fixed-seed generator, so that a failure repeats. */
static uint32_t next_random(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

/* Twenty seeks to random frames of a stream decoded once from the start:
   the read after each gives the values there, with status OK (the read
   that reaches the end carries the checksum verdict). Closes `dec`. */
static void check_seeks(const char* name, TarselDecoder* dec) {
  static uint32_t state = 2027;
  TarselInfo info;
  tarsel_decoder_info(dec, &info);
  const size_t channels = (size_t)info.channels;
  Buffer all = {0};
  TarselStatus s = read_values(dec, &all);
  bool ok = check(s == TARSEL_OK && all.size == info.total_frames * channels * sizeof(int32_t),
                  "%s (seeks): decode from the start: %s, %zu values", name, tarsel_status_text(s),
                  all.size / sizeof(int32_t));
  const int32_t* values = (const int32_t*)all.data;
  for (int i = 0; ok && i < 20; ++i) {
    const uint64_t frame = next_random(&state) % (info.total_frames + 1);
    const size_t request = 1 + next_random(&state) % 64;
    const size_t want = request < info.total_frames - frame ? request : (size_t)(info.total_frames - frame);
    size_t got = 0;
    int32_t read[64 * 2];
    s = tarsel_decoder_seek(dec, frame);
    if (s == TARSEL_OK) s = tarsel_decoder_read(dec, read, request, &got);
    ok = s == TARSEL_OK && got == want && tarsel_decoder_position(dec) == frame + got &&
         memcmp(read, values + frame * channels, want * channels * sizeof(int32_t)) == 0;
    if (!ok)
      check(false, "%s: seek to frame %llu of %llu: %s, %zu frames read, not those from the start", name,
            (unsigned long long)frame, (unsigned long long)info.total_frames, tarsel_status_text(s), got);
  }
  if (ok) check(true, "");
  buffer_free(&all);
  tarsel_decoder_close(dec);
}

/* One pinned stream: its restores against untarsel's, and seeks. */
static void check_golden(const char* name) {
  char tr[4096], trc[4096], alone[4096], command[16384];
  print_to(tr, sizeof tr, "%s/streams/%s.tr", golden, name);
  print_to(trc, sizeof trc, "%s/streams/%s.trc", golden, name);
  const bool has_trc = file_exists(trc);
  Buffer expected = {0}, got = {0}, copy = {0};
  TarselDecoder* dec;
  TarselStatus s;

  print_to(command, sizeof command, "'%s' '%s' - 2>/dev/null", untarsel_program, tr);
  if (check(run(command, &expected), "%s: untarsel failed", name)) {
    s = restore_opened(tarsel_decoder_open_path(&dec, tr, NULL, 0), &dec, &got);
    check_restored(name, "open_path", s, &got, &expected);

    got.size = 0;
    FILE* f = fopen(tr, "rb");
    FILE* c = has_trc ? fopen(trc, "rb") : NULL;
    s = f == NULL || (has_trc && c == NULL)
            ? TARSEL_ERROR_OPEN
            : restore_opened(tarsel_decoder_open_io(&dec, &file_io, f, c ? &file_io : NULL, c), &dec, &got);
    check_restored(name, "open_io over FILE*", s, &got, &expected);
    if (f) fclose(f);
    if (c) fclose(c);
  }

  if (has_trc) {
    /* untarsel on a copy of the .tr alone restores without correction. */
    print_to(alone, sizeof alone, "%s/%s.tr", scratch, name);
    expected.size = got.size = 0;
    print_to(command, sizeof command, "'%s' '%s' - 2>/dev/null", untarsel_program, alone);
    if (check(read_file(tr, &copy) && write_file(alone, &copy) && run(command, &expected),
              "%s: untarsel without the .trc failed", name)) {
      s = restore_opened(tarsel_decoder_open_path(&dec, tr, NULL, TARSEL_OPEN_NO_CORRECTION), &dec, &got);
      check_restored(name, "TARSEL_OPEN_NO_CORRECTION", s, &got, &expected);
    }
    remove(alone);
  }
  s = tarsel_decoder_open_path(&dec, tr, NULL, 0);
  if (check(s == TARSEL_OK, "%s (seeks): open: %s", name, tarsel_status_text(s))) check_seeks(name, dec);
  buffer_free(&expected);
  buffer_free(&got);
  buffer_free(&copy);
}

static void check_golden_streams(void) {
  char path[4096], line[4096];
  print_to(path, sizeof path, "%s/manifest.tsv", golden);
  FILE* manifest = fopen(path, "r");
  if (!check(manifest != NULL, "%s: cannot be read", path)) return;
  int streams = 0;
  while (fgets(line, sizeof line, manifest)) {
    if (line[0] == '#' || line[0] == '\n') continue;
    line[strcspn(line, "\t\n")] = '\0';
    check_golden(line);
    ++streams;
  }
  fclose(manifest);
  check(streams > 0, "%s: no streams listed", path);
}

/* ---- round trips against tarsel ----------------------------------------- */

typedef struct RoundTrip {
  const char* options; /* tarsel's, as on its command line */
  TarselMode mode;
  int hybrid, correction, joint_stereo, noise_shaping;
  int channels, bits;
} RoundTrip;

enum { FRAMES = 6000, RATE = 44100 };

static void put_le(Buffer* b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    unsigned char byte = (unsigned char)(v >> (8 * i));
    buffer_append(b, &byte, 1);
  }
}

/* A 440 Hz sine (a two-term recurrence, so no libm) with small noise, the
   right channel a scaled copy with its own noise; at 20 bits the four low
   bits of the 24-bit values are 0. `values` gets the interleaved values,
   `wav` the canonical 44-byte RIFF header and the packed PCM. */
static void make_signal(const RoundTrip* t, uint32_t frames, Buffer* values, Buffer* wav) {
  const double w = 2 * 3.14159265358979323846 * 440 / RATE;
  const double k = 2 * (1 - w * w / 2 + w * w * w * w / 24 - w * w * w * w * w * w / 720);
  double y0 = 0, y1 = w - w * w * w / 6 + w * w * w * w * w / 120;
  const int width = t->bits > 16 ? 3 : 2;
  const double amplitude = t->bits > 16 ? 10000.0 * 256 : 10000.0;
  const uint32_t noise = t->bits > 16 ? 4096 : 32;
  const uint32_t data = frames * (uint32_t)(t->channels * width);
  uint32_t state = (uint32_t)(t->channels * 100 + t->bits);
  buffer_append(wav, "RIFF", 4);
  put_le(wav, 36 + data, 4);
  buffer_append(wav, "WAVEfmt ", 8);
  put_le(wav, 16, 4);
  put_le(wav, 1, 2);
  put_le(wav, (uint32_t)t->channels, 2);
  put_le(wav, RATE, 4);
  put_le(wav, RATE * (uint32_t)(t->channels * width), 4);
  put_le(wav, (uint32_t)(t->channels * width), 2);
  put_le(wav, (uint32_t)t->bits, 2);
  buffer_append(wav, "data", 4);
  put_le(wav, data, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const int32_t left = (int32_t)(amplitude * y0);
    for (int ch = 0; ch < t->channels; ++ch) {
      int32_t v = (ch == 0 ? left : left / 4 * 3) + (int32_t)(next_random(&state) % (noise + 1)) - (int32_t)(noise / 2);
      if (t->bits == 20) v &= ~15;
      buffer_append(values, &v, sizeof v);
      put_le(wav, (uint32_t)v, width);
    }
    const double y2 = k * y1 - y0;
    y0 = y1;
    y1 = y2;
  }
}

/* The library's stream of the samples, written into memory in pieces that
   cross the coder's blocks. */
static TarselStatus encode(const RoundTrip* t, const int32_t* values, size_t frames, Buffer* tr, Buffer* trc,
                           TarselEncodeResult* result) {
  TarselEncoderSettings settings;
  tarsel_encoder_default_settings(&settings);
  settings.mode = t->mode;
  settings.hybrid = t->hybrid;
  settings.correction = t->correction;
  settings.joint_stereo = t->joint_stereo;
  settings.noise_shaping = t->noise_shaping;
  TarselEncoder* enc;
  TarselStatus s = tarsel_encoder_open(&enc, &settings, &buffer_io, tr, t->correction ? &buffer_io : NULL, trc);
  if (s != TARSEL_OK) return s;
  const TarselPcmFormat format = {t->channels, t->bits, RATE};
  s = tarsel_encoder_set_format(enc, &format, frames);
  for (size_t done = 0, piece = 1777; s == TARSEL_OK && done < frames; done += piece) {
    if (piece > frames - done) piece = frames - done;
    s = tarsel_encoder_write(enc, values + done * (size_t)t->channels, piece);
  }
  if (s == TARSEL_OK) s = tarsel_encoder_finish(enc, result);
  tarsel_encoder_close(enc);
  return s;
}

static size_t first_difference(const Buffer* a, const Buffer* b) {
  size_t i = 0;
  while (i < a->size && i < b->size && a->data[i] == b->data[i]) ++i;
  return i;
}

static void check_same_bytes(const char* what, const char* options, int channels, int bits, const Buffer* library,
                             const Buffer* program) {
  check(buffers_equal(library, program),
        "round trip %s %d ch %d bits: library %s %zu bytes, tarsel's %zu, first difference at %zu", options, channels,
        bits, what, library->size, program->size, first_difference(library, program));
}

/* The values a stream in memory decodes to (with `trc` when not null). */
static TarselStatus decode_memory(const Buffer* tr, const Buffer* trc, Buffer* values, TarselInfo* info) {
  TarselDecoder* dec;
  TarselStatus s = tarsel_decoder_open_memory(&dec, tr->data, tr->size, trc ? trc->data : NULL, trc ? trc->size : 0);
  if (s != TARSEL_OK) return s;
  tarsel_decoder_info(dec, info);
  s = read_values(dec, values);
  tarsel_decoder_close(dec);
  return s;
}

/* The library's stream decoded: with its correction stream (when there is
   one) the source, as values and as the very .wav file; a hybrid one
   without it, whole and not exact. */
static void check_library_stream(const RoundTrip* t, const char* opt, const Buffer* values, const Buffer* wav,
                                 const Buffer* tr, const Buffer* trc) {
  const bool exact = t->hybrid == 0 || t->correction;
  Buffer decoded = {0};
  TarselInfo info = {0};
  TarselStatus s = decode_memory(tr, t->correction ? trc : NULL, &decoded, &info);
  check(s == TARSEL_OK && info.exact == exact && decoded.size == values->size &&
            (!exact || buffers_equal(&decoded, values)),
        "round trip %s %d ch %d bits: decodes with %s, exact %d, %zu of %zu values%s", opt, t->channels, t->bits,
        tarsel_status_text(s), info.exact, decoded.size / 4, values->size / 4,
        exact && decoded.size == values->size ? ", not the source's" : "");
  decoded.size = 0;
  if (exact) {
    TarselDecoder* dec;
    s = restore_opened(tarsel_decoder_open_memory(&dec, tr->data, tr->size, trc->data, trc->size), &dec, &decoded);
    check(s == TARSEL_OK && buffers_equal(&decoded, wav),
          "round trip %s %d ch %d bits: restores with %s to %zu bytes, not the .wav file", opt, t->channels, t->bits,
          tarsel_status_text(s), decoded.size);
  }
  if (t->hybrid && t->correction) {
    decoded.size = 0;
    s = decode_memory(tr, NULL, &decoded, &info);
    check(s == TARSEL_OK && !info.exact && decoded.size == values->size && !buffers_equal(&decoded, values),
          "round trip %s %d ch %d bits: without its correction decodes with %s, exact %d, %zu values%s", opt,
          t->channels, t->bits, tarsel_status_text(s), info.exact, decoded.size / 4,
          buffers_equal(&decoded, values) ? ", the source's" : "");
  }
  buffer_free(&decoded);
}

/* One case: the library's .tr and .trc against tarsel's for the same
   samples, and the library's stream decoded. */
static void check_round_trip(const RoundTrip* t) {
  char wav_path[4096], tr_path[4096], trc_path[4096], command[16384];
  print_to(wav_path, sizeof wav_path, "%s/round_trip.wav", scratch);
  print_to(tr_path, sizeof tr_path, "%s/round_trip.tr", scratch);
  print_to(trc_path, sizeof trc_path, "%s/round_trip.trc", scratch);
  Buffer values = {0}, wav = {0}, tr = {0}, trc = {0}, prog_tr = {0}, prog_trc = {0};
  const char* opt = t->options[0] ? t->options : "(default)";
  make_signal(t, FRAMES, &values, &wav);

  TarselEncodeResult result;
  TarselStatus s = encode(t, (const int32_t*)values.data, FRAMES, &tr, &trc, &result);
  if (check(s == TARSEL_OK, "round trip %s %d ch %d bits: encode: %s", opt, t->channels, t->bits,
            tarsel_status_text(s))) {
    check(result.frames == FRAMES && result.output_bytes == tr.size && result.correction_bytes == trc.size &&
              result.lossy == (t->hybrid != 0),
          "round trip %s %d ch %d bits: result of %llu frames, %llu + %llu bytes, lossy %d", opt, t->channels, t->bits,
          (unsigned long long)result.frames, (unsigned long long)result.output_bytes,
          (unsigned long long)result.correction_bytes, result.lossy);
    check_library_stream(t, opt, &values, &wav, &tr, &trc);
  }

  remove(tr_path);
  remove(trc_path);
  print_to(command, sizeof command, "'%s' -y %s '%s' '%s' 2>/dev/null", tarsel_program, t->options, wav_path, tr_path);
  if (check(write_file(wav_path, &wav) && run(command, NULL) && read_file(tr_path, &prog_tr),
            "round trip %s %d ch %d bits: tarsel failed", opt, t->channels, t->bits)) {
    read_file(trc_path, &prog_trc); /* none: stays empty */
    check_same_bytes(".tr", opt, t->channels, t->bits, &tr, &prog_tr);
    check_same_bytes(".trc", opt, t->channels, t->bits, &trc, &prog_trc);
  }
  remove(wav_path);
  remove(tr_path);
  remove(trc_path);
  buffer_free(&values);
  buffer_free(&wav);
  buffer_free(&tr);
  buffer_free(&trc);
  buffer_free(&prog_tr);
  buffer_free(&prog_trc);
}

static void check_round_trips(void) {
  static const struct {
    const char* option;
    TarselMode mode;
  } modes[] = {
      {"-ff", TARSEL_MODE_VERY_FAST}, {"-f", TARSEL_MODE_FAST}, {"", TARSEL_MODE_DEFAULT}, {"-h", TARSEL_MODE_HIGH}};
  static const int bits[] = {16, 20, 24};
  for (size_t m = 0; m < sizeof modes / sizeof modes[0]; ++m)
    for (int channels = 1; channels <= 2; ++channels)
      for (size_t b = 0; b < sizeof bits / sizeof bits[0]; ++b) {
        const RoundTrip t = {modes[m].option, modes[m].mode, 0, 0, -1, -1, channels, bits[b]};
        check_round_trip(&t);
      }
  static const RoundTrip hybrids[] = {
      {"-b320 -c", TARSEL_MODE_DEFAULT, 320, 1, -1, -1, 2, 16},
      {"-b4 -h -c", TARSEL_MODE_HIGH, 4, 1, -1, -1, 1, 24},
      {"-b256", TARSEL_MODE_DEFAULT, 256, 0, -1, -1, 2, 20},
      {"-b320 -j0 -c", TARSEL_MODE_DEFAULT, 320, 1, 0, -1, 2, 24},
      {"-b320 -s1 -c", TARSEL_MODE_DEFAULT, 320, 1, -1, 1, 2, 16},
  };
  for (size_t i = 0; i < sizeof hybrids / sizeof hybrids[0]; ++i) check_round_trip(&hybrids[i]);
}

/* Seeks in a hybrid stream with its correction stream, long enough for the
   decoder to keep snapshots of its state: both streams stay in step. */
static void check_seeks_over_snapshots(void) {
  static const RoundTrip t = {"-b320 -c", TARSEL_MODE_DEFAULT, 320, 1, -1, -1, 2, 16};
  const uint32_t frames = 3 * TARSEL_SNAPSHOT_INTERVAL + 1000;
  Buffer values = {0}, wav = {0}, tr = {0}, trc = {0};
  make_signal(&t, frames, &values, &wav);
  TarselDecoder* dec;
  TarselStatus s = encode(&t, (const int32_t*)values.data, frames, &tr, &trc, NULL);
  if (s == TARSEL_OK) s = tarsel_decoder_open_memory(&dec, tr.data, tr.size, trc.data, trc.size);
  if (check(s == TARSEL_OK, "long hybrid stream: %s", tarsel_status_text(s))) check_seeks("long hybrid stream", dec);
  buffer_free(&values);
  buffer_free(&wav);
  buffer_free(&tr);
  buffer_free(&trc);
}

/* ---- statuses ----------------------------------------------------------- */

static int64_t refuse_write(void* user, const void* buf, size_t n) {
  (void)user;
  (void)buf;
  (void)n;
  return -1;
}

static void check_statuses(void) {
  char path[4096], other[4096];
  Buffer good = {0}, wav = {0};
  print_to(path, sizeof path, "%s/streams/lossless_default_s16.tr", golden);
  print_to(other, sizeof other, "%s/sources/s16.wav", golden);
  if (!check(read_file(path, &good) && read_file(other, &wav) && good.size > 200, "%s or its source cannot be read",
             path))
    return;
  Buffer truncated = good, flipped = {0};
  truncated.size = good.size / 2;
  buffer_append(&flipped, good.data, good.size);
  flipped.data[good.size / 2] ^= 0x10;
  static const unsigned char text[] = "these bytes are no stream, and no RIFF header either: nothing to decode";
  const struct {
    const char* what;
    const void* data;
    size_t size;
    TarselStatus open, last_read;
  } cases[] = {
      {"cut in the audio", truncated.data, truncated.size, TARSEL_OK, TARSEL_ERROR_DAMAGED},
      {"a bit flipped in the audio", flipped.data, flipped.size, TARSEL_OK, TARSEL_ERROR_DAMAGED},
      {"a .wav file", wav.data, wav.size, TARSEL_ERROR_NOT_VALID, TARSEL_OK},
      {"text", text, sizeof text, TARSEL_ERROR_NOT_VALID, TARSEL_OK},
  };
  TarselDecoder* dec;
  Buffer values = {0};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    TarselStatus opened = tarsel_decoder_open_memory(&dec, cases[i].data, cases[i].size, NULL, 0), last = TARSEL_OK;
    if (opened == TARSEL_OK) {
      last = read_values(dec, &values);
      tarsel_decoder_close(dec);
    }
    check(opened == cases[i].open && last == cases[i].last_read && (opened == TARSEL_OK || dec == NULL),
          "%s: open gives %s, the last read %s", cases[i].what, tarsel_status_text(opened), tarsel_status_text(last));
  }

  /* Another stream's correction file: the hybrid stream of the same source
     at another setting. */
  print_to(path, sizeof path, "%s/streams/hybrid_b320_s16.tr", golden);
  print_to(other, sizeof other, "%s/streams/hybrid_b4_s16.trc", golden);
  TarselStatus opened = tarsel_decoder_open_path(&dec, path, other, 0), last = TARSEL_OK;
  if (opened == TARSEL_OK) {
    last = read_values(dec, &values);
    tarsel_decoder_close(dec);
  }
  check(opened == TARSEL_OK && last == TARSEL_ERROR_DAMAGED,
        "another stream's correction file: open gives %s, the last read %s", tarsel_status_text(opened),
        tarsel_status_text(last));

  /* The encoder rewrites the stream header at the end: an output without
     seek is refused at the open. */
  TarselEncoderSettings settings;
  tarsel_encoder_default_settings(&settings);
  const TarselIO no_seek = {NULL, refuse_write, NULL, NULL, NULL};
  TarselEncoder* enc = NULL;
  TarselStatus s = tarsel_encoder_open(&enc, &settings, &no_seek, NULL, NULL, NULL);
  check(s == TARSEL_ERROR_SEEK && enc == NULL, "an output without seek: the encoder's open gives %s",
        tarsel_status_text(s));
  if (s == TARSEL_OK) tarsel_encoder_close(enc);

  bool texts = true;
  for (int status = TARSEL_OK; status <= TARSEL_ERROR_TOO_LONG + 1; ++status) {
    const char* t = tarsel_status_text((TarselStatus)status);
    if (t == NULL || t[0] == '\0') texts = check(false, "status %d has no text", status);
  }
  if (texts) check(true, "");

  buffer_free(&good);
  buffer_free(&wav);
  buffer_free(&flipped);
  buffer_free(&values);
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s GOLDEN_DIR TARSEL UNTARSEL SCRATCH_DIR\n", argv[0]);
    return 2;
  }
  golden = argv[1];
  tarsel_program = argv[2];
  untarsel_program = argv[3];
  scratch = argv[4];
  check_golden_streams();
  check_round_trips();
  check_seeks_over_snapshots();
  check_statuses();
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
