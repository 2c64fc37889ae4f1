/* tarseldec and the type finder: every pinned stream decodes to what its
 * manifest says it restores to, with and without its correction file; the
 * correction file is found as untarsel finds it; seeks land on the frame;
 * push mode decodes and refuses seeks; damage is an error. */
#include <gst/base/gsttypefindhelper.h>
#include <string.h>

#include "support.h"

/* GOLDEN_DIR has to be defined as a string literal by the build: the paths here are joined by
   literal concatenation, also inside static tables, so a runtime value would not compile. */
#define STREAMS GOLDEN_DIR "/streams"

/* ---- pinned streams ------------------------------------------------------ */

/* Decodes `path` through filesrc ! tarseldec (with `properties`) and checks
   that the stored RIFF header, the samples and the trailing bytes make the
   file with digest `sha256`, and the caps. */
static void check_decode(const gchar* path, const gchar* properties, const gchar* sha256, gboolean exact) {
  Decoded lib;
  /* The library's decode supplies the parts of the restored file that do not travel through the
     pipeline, the RIFF header and the trailing bytes. The flag follows `exact`, so that the
     library and the element read the stream in the same way. */
  fail_unless(library_decode(path, NULL, exact ? 0 : TARSEL_OPEN_NO_CORRECTION, &lib), "library decode of %s", path);
  gchar* description = g_strdup_printf("filesrc location=\"%s\" ! tarseldec %s ! fakesink name=sink", path, properties);
  Run* run = run_new(description);
  GError* error = run_until_end(run, GST_STATE_PLAYING);
  fail_unless(error == NULL, "%s: %s", description, error ? error->message : "");
  /* Only the middle part comes from the element. The digest covers header, samples and trailing
     bytes in file order, so one missing, extra or misplaced sample byte changes it. */
  gchar* digest = sha256_of(lib.riff, run->collected.bytes, lib.trailing);
  fail_unless(strcmp(digest, sha256) == 0, "%s: restored digest %s, expected %s", description, digest, sha256);
  /* A stream without samples need not bring a buffer to the sink, and the collected caps are those
     of the last buffer, so there may be none to compare. */
  if (lib.pcm->len > 0) {
    GstAudioInfo audio;
    fail_unless(gst_audio_info_from_caps(&audio, run->collected.caps));
    ck_assert_int_eq(GST_AUDIO_INFO_FORMAT(&audio),
                     lib.info.bytes_per_sample == 2 ? GST_AUDIO_FORMAT_S16LE : GST_AUDIO_FORMAT_S24LE);
    ck_assert_int_eq(GST_AUDIO_INFO_CHANNELS(&audio), lib.info.channels);
    ck_assert_int_eq(GST_AUDIO_INFO_RATE(&audio), (gint)lib.info.sample_rate);
    ck_assert_int_eq(GST_AUDIO_INFO_LAYOUT(&audio), GST_AUDIO_LAYOUT_INTERLEAVED);
  }
  g_free(digest);
  run_free(run);
  g_free(description);
  decoded_clear(&lib);
}

GST_START_TEST(every_pinned_stream) {
  gchar* manifest;
  fail_unless(g_file_get_contents(GOLDEN_DIR "/manifest.tsv", &manifest, NULL, NULL));
  gchar** lines = g_strsplit(manifest, "\n", -1);
  int streams = 0;
  /* The first line of the manifest holds the column titles and is skipped. */
  for (gchar** line = lines + 1; *line != NULL; line++) {
    gchar** f = g_strsplit(*line, "\t", -1);
    /* Column 0 is the stream's name, column 5 the digest of the full restore, and column 6 the
       digest of the restore without correction, or "-" where there is none. Shorter rows, such as
       the empty string that g_strsplit leaves after a final newline, are passed over. */
    if (g_strv_length(f) >= 7) {
      gchar* path = g_strdup_printf(STREAMS "/%s.tr", f[0]);
      check_decode(path, "", f[5], TRUE);
      if (strcmp(f[6], "-") != 0) check_decode(path, "correction=false", f[6], FALSE);
      g_free(path);
      streams++;
    }
    g_strfreev(f);
  }
  /* Without this lower bound a manifest that is empty or split wrongly would pass, since the loop
     would check nothing. */
  fail_unless(streams > 40, "only %d streams in the manifest", streams);
  g_strfreev(lines);
  g_free(manifest);
}
GST_END_TEST;

/* ---- type finding -------------------------------------------------------- */

GST_START_TEST(type_finding) {
  static const struct {
    const gchar* path;
    gboolean tarsel;
  } cases[] = {
      {STREAMS "/lossless_default_s16.tr", TRUE},      /* behind a canonical RIFF header */
      {STREAMS "/riff_list_chunk_s16.tr", TRUE},        /* a LIST chunk before "data" */
      {STREAMS "/riff_extensible_s24.tr", TRUE},
      {STREAMS "/raw_r2_s16_0.tr", TRUE},               /* a raw stream: the header first */
      {STREAMS "/legacy_v1_stereo_12.tr", TRUE},        /* version 1 */
      {GOLDEN_DIR "/sources/s16.wav", FALSE},           /* a plain WAV file */
      {GOLDEN_DIR "/sources/s16_list.wav", FALSE},
  };
  for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
    gchar* data;
    gsize size;
    fail_unless(g_file_get_contents(cases[i].path, &data, &size, NULL));
    GstCaps* caps = gst_type_find_helper_for_data(NULL, (const guint8*)data, size, NULL);
    /* The helper returns NULL when no type finder recognises the data, and a plain WAV file may
       well get caps of another type. Both count as "not tarsel", so only the structure's name
       decides. */
    gboolean tarsel = caps != NULL && gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-tarsel");
    fail_unless(tarsel == cases[i].tarsel, "%s: found %" GST_PTR_FORMAT, cases[i].path, caps);
    if (caps != NULL) gst_caps_unref(caps);
    g_free(data);
  }
  /* A stream header of version 4 is not one. */
  gchar* data;
  gsize size;
  fail_unless(g_file_get_contents(STREAMS "/raw_r2_s16_0.tr", &data, &size, NULL));
  /* This works because the raw stream begins with its stream header, so index 8 is an offset
     within that header. In a file with a RIFF header in front, the same index would fall in the
     RIFF header instead. */
  data[8] = 4;
  GstCaps* caps = gst_type_find_helper_for_data(NULL, (const guint8*)data, size, NULL);
  fail_unless(caps == NULL || !gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-tarsel"));
  if (caps != NULL) gst_caps_unref(caps);
  g_free(data);
}
GST_END_TEST;

/* ---- the correction file ------------------------------------------------- */

static void copy_file(const gchar* from, const gchar* to) {
  gchar* data;
  gsize size;
  fail_unless(g_file_get_contents(from, &data, &size, NULL));
  /* The size is passed explicitly because the data is binary: with -1 GLib would stop at the first
     zero byte. */
  fail_unless(g_file_set_contents(to, data, (gssize)size, NULL));
  g_free(data);
}

GST_START_TEST(correction_file_lookup) {
  /* hybrid_b320_s16 restores to the source with its .trc, and to the lossy
     samples without. */
  static const struct {
    const gchar* stream;      /* the .tr's name in the folder */
    const gchar* correction;  /* the .trc's name, or NULL */
    const gchar* kind;        /* "file", "empty" or "folder" */
    const gchar* pipeline;    /* %s: the stream's path; %s: the folder */
    /* TRUE expects the digest of the full restore, FALSE that of the lossy samples. A FALSE case
       still has to reach EOS without an error: a correction file that is missing, empty, a folder
       or named in the wrong case means a lossy decode, not a failure. The cases that differ only
       in letter case need a file system that tells such names apart. */
    gboolean exact;
  } cases[] = {
      {"song.tr", "song.trc", "file", "filesrc location=%s ! tarseldec", TRUE},
      {"SONG.TR", "SONG.TRC", "file", "filesrc location=%s ! tarseldec", TRUE},
      {"Song.TR", "Song.TRC", "file", "filesrc location=%s ! tarseldec", TRUE},
      {"Song.TR", "Song.trc", "file", "filesrc location=%s ! tarseldec", FALSE},
      {"LIVE_01.tr", "LIVE_01.trc", "file", "filesrc location=%s ! tarseldec", TRUE},
      {"TAKE.001", "TAKE.TRC", "file", "filesrc location=%s ! tarseldec", TRUE},
      {"song.tr", "song.TRC", "file", "filesrc location=%s ! tarseldec", FALSE},
      {"song", "song.trc", "file", "filesrc location=%s ! tarseldec", TRUE},
      {"song.tr", "song.trc", "empty", "filesrc location=%s ! tarseldec", FALSE},
      {"song.tr", "song.trc", "folder", "filesrc location=%s ! tarseldec", FALSE},
      {"song.tr", "song.trc", "file", "filesrc location=%s ! tarseldec correction=false", FALSE},
      {"song.tr", NULL, "file", "filesrc location=%s ! tarseldec", FALSE},
      {"song.tr", "other.bin", "file", "filesrc location=%s ! tarseldec correction-location=%s/other.bin", TRUE},
      /* through a URI query: typefind and queue answer it from upstream */
      {"song.tr", "song.trc", "file", "filesrc location=%s ! typefind ! tarseldec", TRUE},
      {"song.tr", "song.trc", "file", "filesrc location=%s ! queue ! tarseldec", TRUE},
  };
  gchar* restored = NULL;
  gchar* lossy = NULL;
  gchar* manifest;
  fail_unless(g_file_get_contents(GOLDEN_DIR "/manifest.tsv", &manifest, NULL, NULL));
  gchar** lines = g_strsplit(manifest, "\n", -1);
  for (gchar** line = lines; *line != NULL; line++) {
    gchar** f = g_strsplit(*line, "\t", -1);
    /* The two digests are set together, so the check of `restored` after the loop covers `lossy`
       as well. */
    if (g_strv_length(f) >= 7 && strcmp(f[0], "hybrid_b320_s16") == 0) {
      restored = g_strdup(f[5]);
      lossy = g_strdup(f[6]);
    }
    g_strfreev(f);
  }
  fail_unless(restored != NULL);
  Decoded lib;
  /* Only the RIFF header and the trailing bytes of this decode are used. They are the same for the
     exact and the lossy restore, so one decode serves all the cases. */
  fail_unless(library_decode(STREAMS "/hybrid_b320_s16.tr", NULL, 0, &lib));
  for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
    /* Each case gets a folder of its own, or a correction file left by an earlier case could be
       found by a later one. */
    gchar* dir = temp_dir_new();
    gchar* stream = g_build_filename(dir, cases[i].stream, NULL);
    copy_file(STREAMS "/hybrid_b320_s16.tr", stream);
    if (cases[i].correction != NULL) {
      gchar* correction = g_build_filename(dir, cases[i].correction, NULL);
      if (strcmp(cases[i].kind, "file") == 0) copy_file(STREAMS "/hybrid_b320_s16.trc", correction);
      else if (strcmp(cases[i].kind, "empty") == 0) fail_unless(g_file_set_contents(correction, "", 0, NULL));
      else fail_unless(g_mkdir(correction, 0700) == 0);
      g_free(correction);
    }
    /* Most of the pipelines have one %s and take just the stream's path; the surplus folder
       argument is evaluated and ignored, as C allows. Only the correction-location case uses both. */
    gchar* head = g_strdup_printf(cases[i].pipeline, stream, dir);
    gchar* description = g_strdup_printf("%s ! fakesink name=sink", head);
    Run* run = run_new(description);
    GError* error = run_until_end(run, GST_STATE_PLAYING);
    fail_unless(error == NULL, "%s: %s", description, error ? error->message : "");
    gchar* digest = sha256_of(lib.riff, run->collected.bytes, lib.trailing);
    fail_unless(strcmp(digest, cases[i].exact ? restored : lossy) == 0, "case %zu (%s): the %s samples expected",
                i, description, cases[i].exact ? "exact" : "lossy");
    g_free(digest);
    run_free(run);
    g_free(description);
    g_free(head);
    g_free(stream);
    temp_dir_remove(dir);
  }
  decoded_clear(&lib);
  g_free(restored);
  g_free(lossy);
  g_strfreev(lines);
  g_free(manifest);
}
GST_END_TEST;

/* ---- a longer stream, made at test time --------------------------------- */

/* 300000 frames: past several snapshot intervals of the decoder. */
#define LONG_FRAMES 300000
#define LONG_RATE 44100

/* A stream encoded from generated PCM, with the library's decode of it as the reference.
   long_stream_make fills it and long_stream_clear releases the strings, the decode and the folder.
   `correction` is only a path: the file exists only if the options asked tarsel for one. */
typedef struct {
  gchar* dir;
  gchar* stream;
  gchar* correction;
  Decoded decoded;
} LongStream;

/* Encodes 300000 stereo 16-bit frames with the tarsel program. The decode uses no flags and so
   picks up long.trc when there is one, which makes `decoded` the exact samples for "-b320 -c" too.
   long.wav stays in the folder until the clear, and the damage test reads it again. */
static void long_stream_make(LongStream* s, const gchar* options) {
  s->dir = temp_dir_new();
  gchar* wav = g_build_filename(s->dir, "long.wav", NULL);
  GByteArray* pcm = make_pcm(LONG_FRAMES, 2, 2, 17);
  write_wav(wav, pcm, 2, 16, LONG_RATE);
  g_byte_array_unref(pcm);
  s->stream = g_build_filename(s->dir, "long.tr", NULL);
  s->correction = g_build_filename(s->dir, "long.trc", NULL);
  fail_unless(run_tarsel(options, wav, s->stream), "tarsel %s", options);
  fail_unless(library_decode(s->stream, NULL, 0, &s->decoded));
  ck_assert_uint_eq(s->decoded.info.total_frames, LONG_FRAMES);
  g_free(wav);
}

static void long_stream_clear(LongStream* s) {
  decoded_clear(&s->decoded);
  g_free(s->stream);
  g_free(s->correction);
  temp_dir_remove(s->dir);
}

/* Compares everything collected since the last run_clear with `frames` frames of the reference
   from `frame` on. Offset and timestamp are checked as well as the samples, since right samples
   with a wrong position would still mislead downstream. For 16-bit stereo a frame is 4 bytes, so
   2500 frames must give exactly 10000 bytes. */
static void check_samples_at(const Run* run, const Decoded* decoded, guint64 frame, guint64 frames) {
  const guint frame_bytes = (guint)(decoded->info.channels * decoded->info.bytes_per_sample);
  fail_unless(run->collected.have_first, "nothing decoded at frame %" G_GUINT64_FORMAT, frame);
  ck_assert_uint_eq(run->collected.first_offset, frame);
  /* The scaling rounds down: frame 1 lies at 22675.7 ns and is stamped 22675. */
  ck_assert_uint_eq(run->collected.first_pts, gst_util_uint64_scale_int(frame, GST_SECOND, LONG_RATE));
  ck_assert_uint_eq(run->collected.bytes->len, frames * frame_bytes);
  fail_unless(memcmp(run->collected.bytes->data, decoded->pcm->data + frame * frame_bytes, frames * frame_bytes) == 0,
              "samples differ after a seek to frame %" G_GUINT64_FORMAT, frame);
}

/* Plays the stream once to its end, then sends all the seeks to that same pipeline, so the first
   one starts from EOS and each later one from wherever the previous range stopped. */
static void check_seeks(const gchar* options) {
  LongStream s;
  long_stream_make(&s, options);
  gchar* description = g_strdup_printf("filesrc location=%s ! tarseldec ! fakesink name=sink", s.stream);
  Run* run = run_new(description);
  GError* error = run_until_end(run, GST_STATE_PLAYING);
  fail_unless(error == NULL, "%s", error ? error->message : "");
  check_samples_at(run, &s.decoded, 0, LONG_FRAMES);
  gint64 duration;
  fail_unless(gst_element_query_duration(run->pipeline, GST_FORMAT_TIME, &duration));
  ck_assert_int_eq(duration, (gint64)gst_util_uint64_scale_int(LONG_FRAMES, GST_SECOND, LONG_RATE));

  /* Random frames, forwards and backwards, in samples and in time: a time
     on a frame's timestamp starts at that frame, one a nanosecond later at
     the next frame. */
  GRand* rand = g_rand_new_with_seed(5);
  for (int i = 0; i < 14; i++) {
    /* The two ends of the stream come first: its last frame, where the range shrinks to one frame,
       then frame 0. The random frames stop at 299989, which leaves at least 11 frames to decode. */
    guint64 frame = i == 0 ? LONG_FRAMES - 1 : i == 1 ? 0 : (guint64)g_rand_int_range(rand, 0, LONG_FRAMES - 10);
    guint64 frames = MIN(2500, LONG_FRAMES - frame);
    GstFormat format = i % 3 == 0 ? GST_FORMAT_TIME : GST_FORMAT_DEFAULT;
    gint64 start = (gint64)frame, stop = (gint64)(frame + frames);
    guint64 expected = frame;
    if (format == GST_FORMAT_TIME) {
      start = (gint64)gst_util_uint64_scale_int(frame, GST_SECOND, LONG_RATE);
      stop = (gint64)gst_util_uint64_scale_int(frame + frames, GST_SECOND, LONG_RATE);
      /* Only rounds 3 and 9 are both in time and odd. One nanosecond past the stamp of frame 1 is
         22676, already later than the frame's true 22675.7, so decoding has to begin at frame 2.
         The stop stays where it was, and such a range is one frame shorter, 2499 instead of 2500. */
      if (i % 2 == 1 && frame + 1 < LONG_FRAMES) {
        start += 1;
        expected = frame + 1;
      }
    }
    /* This has to come before the seek is sent: samples collected earlier would otherwise stand in
       front of the new ones, and the first offset would be the old one. */
    run_clear(run);
    gboolean accepted;
    error = run_seek(run,
                     gst_event_new_seek(1.0, format, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE, GST_SEEK_TYPE_SET,
                                        start, GST_SEEK_TYPE_SET, stop),
                     &accepted);
    fail_unless(accepted, "seek %d refused", i);
    fail_unless(error == NULL, "%s", error ? error->message : "");
    check_samples_at(run, &s.decoded, expected, frame + frames - expected);
  }
  g_rand_free(rand);
  run_free(run);
  g_free(description);
  long_stream_clear(&s);
}

GST_START_TEST(seeks_land_on_the_frame) {
  check_seeks("");
  /* A hybrid stream with its correction file: both streams seek. */
  check_seeks("-b320 -c -f");
}
GST_END_TEST;

/* ---- push mode ----------------------------------------------------------- */

GST_START_TEST(push_mode) {
  static const struct {
    const gchar* options;
    /* In the third case a .trc lies beside the stream but is not named to the element. Pushed
       buffers do not say which file they came from, so the lossy samples are expected. */
    gboolean with_correction;
  } cases[] = {{"-h", FALSE}, {"-b320 -c", TRUE}, {"-b320 -c", FALSE}};
  for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
    LongStream s;
    long_stream_make(&s, cases[i].options);
    Decoded expected;
    /* `s.decoded` was made with the correction file, so the case without it needs a reference of
       its own. */
    fail_unless(library_decode(s.stream, NULL, cases[i].with_correction ? 0 : TARSEL_OPEN_NO_CORRECTION, &expected));
    GstElement* element = gst_element_factory_make("tarseldec", NULL);
    if (cases[i].with_correction) g_object_set(element, "correction-location", s.correction, NULL);
    GstHarness* h = gst_harness_new_with_element(element, "sink", "src");
    gst_object_unref(element);
    gst_harness_set_src_caps_str(h, "audio/x-tarsel");

    /* Upstream cannot seek, so neither can the decoder. */
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
    /* Starts as TRUE so that the check below passes only if the answer really says FALSE. */
    gboolean seekable = TRUE;
    fail_unless(gst_pad_peer_query(h->sinkpad, query));
    gst_query_parse_seeking(query, NULL, &seekable, NULL, NULL);
    fail_if(seekable);
    gst_query_unref(query);

    gchar* data;
    gsize size;
    fail_unless(g_file_get_contents(s.stream, &data, &size, NULL));
    /* Pieces of odd sizes, so that reads straddle them. */
    for (gsize at = 0; at < size;) {
      /* The sizes alternate between 997 and 4997: at 0 the remainder is 0, at 997 it is 1, at 5994
         it is 0 again. The last piece is whatever remains. */
      gsize n = MIN(size - at, 997 + (at % 3) * 4000);
      ck_assert_int_eq(gst_harness_push(h, gst_buffer_new_memdup(data + at, n)), GST_FLOW_OK);
      at += n;
    }
    fail_unless(gst_harness_push_event(h, gst_event_new_eos()));
    GByteArray* got = g_byte_array_new();
    GstBuffer* buffer;
    /* At EOS the call returns TRUE with a NULL buffer, on a timeout FALSE. Either ends the loop,
       and the length check that follows catches output that stopped early. */
    while (gst_harness_pull_until_eos(h, &buffer) && buffer != NULL) {
      GstMapInfo map;
      gst_buffer_map(buffer, &map, GST_MAP_READ);
      g_byte_array_append(got, map.data, (guint)map.size);
      gst_buffer_unmap(buffer, &map);
      gst_buffer_unref(buffer);
    }
    ck_assert_uint_eq(got->len, expected.pcm->len);
    fail_unless(memcmp(got->data, expected.pcm->data, got->len) == 0, "case %zu: samples differ", i);
    fail_if(gst_harness_push_upstream_event(
        h, gst_event_new_seek(1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_NONE, -1)));
    g_byte_array_unref(got);
    g_free(data);
    gst_harness_teardown(h);
    decoded_clear(&expected);
    long_stream_clear(&s);
  }
}
GST_END_TEST;

/* ---- damage -------------------------------------------------------------- */

GST_START_TEST(damage_is_an_error) {
  static const struct {
    const gchar* what;
    double at;      /* where, as a part of the file's length */
    gboolean cut;   /* the file ends there, instead of a byte changed */
  } cases[] = {
      {"a byte changed in the middle", 0.5, FALSE},
      {"a byte changed near the end", 0.98, FALSE},
      {"cut short", 0.75, TRUE},
      {"only the headers", 0.0001, TRUE},
  };
  LongStream s;
  long_stream_make(&s, "-f");
  gchar* data;
  gsize size;
  fail_unless(g_file_get_contents(s.stream, &data, &size, NULL));
  gchar* damaged = g_build_filename(s.dir, "damaged.tr", NULL);
  for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
    gsize at = (gsize)(cases[i].at * (double)size);
    /* For a small file 0.0001 of the length could fall inside the 44-byte RIFF header: of 600000
       bytes it is 60. The minimum of 100 keeps the cut behind that header. */
    at = MAX(at, 100);
    gchar* copy = g_memdup2(data, size);
    /* XOR with a value that is not zero changes the byte whatever it was. Each case starts from a
       fresh copy, so damage does not add up. */
    if (!cases[i].cut) copy[at] ^= 0x21;
    fail_unless(g_file_set_contents(damaged, copy, (gssize)(cases[i].cut ? at : size), NULL));
    gchar* description = g_strdup_printf("filesrc location=%s ! tarseldec ! fakesink name=sink", damaged);
    Run* run = run_new(description);
    GError* error = run_until_end(run, GST_STATE_PLAYING);
    fail_unless(error != NULL, "%s: EOS instead of an error", cases[i].what);
    /* The kind of error matters too: an application tells damaged data from, say, a file it cannot
       open by the domain and code. */
    fail_unless(g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE), "%s: %s", cases[i].what,
                error->message);
    g_error_free(error);
    run_free(run);
    g_free(description);
    g_free(copy);
  }
  /* Not a stream at all. */
  gchar* wav = g_build_filename(s.dir, "long.wav", NULL);
  /* With filesrc linked straight to tarseldec no type finder stands between them, so the element
     itself has to reject the WAV file. */
  gchar* description = g_strdup_printf("filesrc location=%s ! tarseldec ! fakesink name=sink", wav);
  Run* run = run_new(description);
  GError* error = run_until_end(run, GST_STATE_PLAYING);
  fail_unless(error != NULL && g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE));
  g_error_free(error);
  run_free(run);
  g_free(description);
  g_free(wav);
  g_free(damaged);
  g_free(data);
  long_stream_clear(&s);
}
GST_END_TEST;

static Suite* decoder_suite(void) {
  Suite* suite = suite_create("tarseldec");
  TCase* tc = tcase_create("decoder");
  /* The limit, in seconds, holds for each test function, not for the whole case. Check's short
     default would not suit tests that run many pipelines in one function. */
  tcase_set_timeout(tc, 120);
  tcase_add_test(tc, every_pinned_stream);
  tcase_add_test(tc, type_finding);
  tcase_add_test(tc, correction_file_lookup);
  tcase_add_test(tc, seeks_land_on_the_frame);
  tcase_add_test(tc, push_mode);
  tcase_add_test(tc, damage_is_an_error);
  suite_add_tcase(suite, tc);
  return suite;
}

/* The macro pastes "_suite" to its argument and generates the main that runs decoder_suite, so the
   two names have to change together. */
GST_CHECK_MAIN(decoder);
