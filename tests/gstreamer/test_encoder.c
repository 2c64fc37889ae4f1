/* tarselenc: the bytes it writes are tarsel's for the same samples and
 * settings (and so is the correction file); it refuses a downstream that
 * cannot seek. */
#include <string.h>
#include <unistd.h>

#include "support.h"

static gboolean same_file(const gchar* a, const gchar* b) {
  gchar *x, *y;
  gsize nx, ny;
  gboolean same = g_file_get_contents(a, &x, &nx, NULL) && g_file_get_contents(b, &y, &ny, NULL) && nx == ny &&
                  memcmp(x, y, nx) == 0;
  g_free(x);
  g_free(y);
  return same;
}

GST_START_TEST(same_bytes_as_tarsel) {
  static const struct {
    const gchar* format;
    int channels;
    guint rate;
    const gchar* properties;
    const gchar* options;  /* tarsel's for the same settings */
  } cases[] = {
      {"S16LE", 2, 44100, "", ""},
      {"S16LE", 2, 44100, "mode=very-fast", "-ff"},
      {"S16LE", 2, 44100, "mode=fast joint-stereo=on", "-f -j1"},
      {"S16LE", 1, 22050, "mode=high", "-h"},
      {"S24LE", 2, 48000, "mode=high joint-stereo=off", "-h -j0"},
      {"S24LE", 1, 96000, "", ""},
      {"S16LE", 2, 44100, "hybrid=320 correction-location=%s", "-b320 -c"},
      {"S16LE", 2, 44100, "hybrid=4 noise-shaping=on mode=high", "-b4 -s1 -h"},
      {"S24LE", 2, 96000, "hybrid=384 noise-shaping=off correction-location=%s", "-b384 -s0 -c"},
  };
  for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
    gchar* dir = temp_dir_new();
    int bytes = strcmp(cases[i].format, "S16LE") == 0 ? 2 : 3;
    GByteArray* pcm = make_pcm(30011, cases[i].channels, bytes, (guint32)i);
    gchar* raw = g_build_filename(dir, "in.raw", NULL);
    gchar* wav = g_build_filename(dir, "in.wav", NULL);
    gchar* ours = g_build_filename(dir, "ours.tr", NULL);
    gchar* ours_correction = g_build_filename(dir, "ours.correction", NULL);
    gchar* theirs = g_build_filename(dir, "theirs.tr", NULL);
    gchar* theirs_correction = g_build_filename(dir, "theirs.trc", NULL);
    fail_unless(g_file_set_contents(raw, (const gchar*)pcm->data, pcm->len, NULL));
    write_wav(wav, pcm, cases[i].channels, bytes * 8, cases[i].rate);
    fail_unless(run_tarsel(cases[i].options, wav, theirs), "tarsel %s", cases[i].options);

    gchar* properties = g_strdup_printf(cases[i].properties, ours_correction);
    /* Buffers of 1000 bytes: frames of 4 and 6 bytes straddle them. */
    gchar* description = g_strdup_printf(
        "filesrc location=%s blocksize=1000 ! audio/x-raw,format=%s,layout=interleaved,channels=%d,rate=%u ! "
        "tarselenc %s ! filesink location=%s",
        raw, cases[i].format, cases[i].channels, cases[i].rate, properties, ours);
    Run* run = run_new(description);
    GError* error = run_until_end(run, GST_STATE_PLAYING);
    fail_unless(error == NULL, "%s: %s", description, error ? error->message : "");
    run_free(run);
    fail_unless(same_file(ours, theirs), "case %zu (%s): the stream differs from tarsel %s", i, cases[i].properties,
                cases[i].options);
    gboolean correction = strstr(cases[i].options, "-c") != NULL;
    ck_assert_int_eq(g_file_test(ours_correction, G_FILE_TEST_EXISTS), correction);
    if (correction)
      fail_unless(same_file(ours_correction, theirs_correction), "case %zu: the correction file differs", i);
    g_free(description);
    g_free(properties);
    g_free(raw);
    g_free(wav);
    g_free(ours);
    g_free(ours_correction);
    g_free(theirs);
    g_free(theirs_correction);
    g_byte_array_unref(pcm);
    temp_dir_remove(dir);
  }
}
GST_END_TEST;

GST_START_TEST(refusals) {
  static const struct {
    const gchar* pipeline;
    gboolean resource;  /* a resource error, else a stream error */
    gint code;
  } cases[] = {
      /* fakesink does not seek: the headers could not be rewritten. */
      {"audiotestsrc num-buffers=3 ! audio/x-raw,format=S16LE,channels=2 ! tarselenc ! fakesink", TRUE,
       GST_RESOURCE_ERROR_SEEK},
      /* 1 to 3 is neither lossless nor a hybrid setting. */
      {"audiotestsrc num-buffers=3 ! audio/x-raw,format=S16LE,channels=2 ! tarselenc hybrid=2 ! filesink "
       "location=%s/x.tr",
       FALSE, GST_STREAM_ERROR_ENCODE},
  };
  for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
    gchar* dir = temp_dir_new();
    gchar* description = g_strdup_printf(cases[i].pipeline, dir);
    Run* run = run_new(description);
    GError* error = run_until_end(run, GST_STATE_PLAYING);
    fail_unless(error != NULL, "%s: no error", description);
    GQuark domain = cases[i].resource ? GST_RESOURCE_ERROR : GST_STREAM_ERROR;
    fail_unless(g_error_matches(error, domain, cases[i].code), "%s: %s", description, error->message);
    g_error_free(error);
    run_free(run);
    g_free(description);
    temp_dir_remove(dir);
  }
}
GST_END_TEST;

/* A pipe downstream says it cannot seek once its sink has started, so the
   refusal fails the change to PAUSED: no data flows, and the refusal is the
   only error (an upstream source that met a failed push would post one of
   its own, and stopping its data flow is what could keep gst-launch from
   returning). */
GST_START_TEST(unseekable_downstream_fails_the_state_change) {
  int fds[2];
  fail_unless(pipe(fds) == 0);
  gchar* description = g_strdup_printf(
      "audiotestsrc num-buffers=10 ! audio/x-raw,format=S16LE,channels=2 ! tarselenc ! fdsink fd=%d", fds[1]);
  GError* error = NULL;
  GstElement* pipeline = gst_parse_launch(description, &error);
  fail_unless(pipeline != NULL && error == NULL, "%s", description);
  fail_unless(gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE);
  GstBus* bus = gst_element_get_bus(pipeline);
  int errors = 0;
  for (GstMessage* m; (m = gst_bus_timed_pop_filtered(bus, GST_SECOND / 2, GST_MESSAGE_ERROR)) != NULL; errors++) {
    gst_message_parse_error(m, &error, NULL);
    fail_unless(g_error_matches(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_SEEK), "%s", error->message);
    fail_unless(strcmp(GST_OBJECT_NAME(GST_MESSAGE_SRC(m)), "tarselenc0") == 0);
    g_clear_error(&error);
    gst_message_unref(m);
  }
  fail_unless(errors == 1, "%d errors", errors);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  char byte;
  close(fds[1]);
  fail_unless(read(fds[0], &byte, 1) == 0, "bytes reached the pipe");
  close(fds[0]);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  g_free(description);
}
GST_END_TEST;

static Suite* encoder_suite(void) {
  Suite* suite = suite_create("tarselenc");
  TCase* tc = tcase_create("encoder");
  tcase_set_timeout(tc, 120);
  tcase_add_test(tc, same_bytes_as_tarsel);
  tcase_add_test(tc, refusals);
  tcase_add_test(tc, unseekable_downstream_fails_the_state_change);
  suite_add_tcase(suite, tc);
  return suite;
}

GST_CHECK_MAIN(encoder);
