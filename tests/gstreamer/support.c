/*
 * Runs GStreamer pipelines given as text, collects what their element named "sink" receives, and
 * supplies reference decodes, digests and input files to compare with. A test creates a Run,
 * drives it to its end or through a seek, may clear it between passes, and frees it last. The
 * collected data is written from the pipeline's streaming thread and shared with the test's own
 * thread, so a lock guards it. The reference side calls the decoder library directly, while
 * compressed inputs come from running the tarsel program on generated WAV files.
 */
#include "support.h"

#include <glib/gstdio.h>
#include <string.h>

static void on_handoff(GstElement* sink, GstBuffer* buffer, GstPad* pad, gpointer user) {
  (void)sink;
  Collected* c = user;
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_READ);
  g_mutex_lock(&c->lock);
  /* Only the first buffer since run_new() or run_clear() sets these, so after a seek they tell
     where output resumed. */
  if (!c->have_first) {
    c->have_first = TRUE;
    c->first_offset = GST_BUFFER_OFFSET(buffer);
    c->first_pts = GST_BUFFER_PTS(buffer);
  }
  g_byte_array_append(c->bytes, map.data, (guint)map.size);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  /* gst_caps_replace() takes a reference of its own and drops the old one, so the one obtained
     above still has to be released. */
  if (caps != NULL) gst_caps_replace(&c->caps, caps);
  if (caps != NULL) gst_caps_unref(caps);
  g_mutex_unlock(&c->lock);
  gst_buffer_unmap(buffer, &map);
}

Run* run_new(const gchar* description) {
  GError* error = NULL;
  GstElement* pipeline = gst_parse_launch(description, &error);
  /* gst_parse_launch() can return a pipeline and still set an error, so both are checked. */
  fail_unless(pipeline != NULL && error == NULL, "pipeline \"%s\": %s", description, error ? error->message : "");
  /* The zeroed memory matters: have_first starts FALSE, and caps starts NULL as gst_caps_replace()
     needs. */
  Run* run = g_new0(Run, 1);
  run->pipeline = pipeline;
  g_mutex_init(&run->collected.lock);
  run->collected.bytes = g_byte_array_new();
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  if (sink != NULL) {
    /* Without signal-handoffs the sink emits no handoff signal and nothing is collected; with sync
       off it does not wait for the clock. */
    g_object_set(sink, "signal-handoffs", TRUE, "sync", FALSE, NULL);
    g_signal_connect(sink, "handoff", G_CALLBACK(on_handoff), &run->collected);
    /* The lookup returned a new reference; the pipeline keeps its own. The callback points into
       run, which therefore has to outlive the streaming. */
    gst_object_unref(sink);
  }
  return run;
}

void run_clear(Run* run) {
  g_mutex_lock(&run->collected.lock);
  g_byte_array_set_size(run->collected.bytes, 0);
  /* The caps are kept; only the bytes and the first-buffer marks start afresh. */
  run->collected.have_first = FALSE;
  g_mutex_unlock(&run->collected.lock);
}

void run_free(Run* run) {
  /* Going to NULL stops the streaming threads, so on_handoff() can no longer touch the array and
     the lock released below. */
  gst_element_set_state(run->pipeline, GST_STATE_NULL);
  gst_object_unref(run->pipeline);
  g_byte_array_unref(run->collected.bytes);
  if (run->collected.caps != NULL) gst_caps_unref(run->collected.caps);
  g_mutex_clear(&run->collected.lock);
  g_free(run);
}

static GError* wait_end(Run* run) {
  GstBus* bus = gst_element_get_bus(run->pipeline);
  /* Messages of other types are discarded while waiting, and the limit makes a stuck pipeline fail
     instead of hanging the test. */
  GstMessage* message =
      gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND, GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
  gst_object_unref(bus);
  fail_unless(message != NULL, "no EOS and no error within the time");
  GError* error = NULL;
  /* The error is a copy that outlives the message and belongs to the caller; NULL means the stream
     ended normally. */
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) gst_message_parse_error(message, &error, NULL);
  gst_message_unref(message);
  return error;
}

GError* run_until_end(Run* run, GstState state) {
  gst_element_set_state(run->pipeline, state);
  return wait_end(run);
}

GError* run_seek(Run* run, GstEvent* event, gboolean* accepted) {
  *accepted = gst_element_send_event(run->pipeline, event);
  /* A refused event starts no new pass, so there may be no end to wait for. NULL is returned here
     too, so callers need accepted to tell the two apart. */
  if (!*accepted) return NULL;
  return wait_end(run);
}

gboolean library_decode(const gchar* path, const gchar* correction_path, int flags, Decoded* out) {
  /* Cleared before anything can fail, so decoded_clear() works on the result even when opening did
     not. */
  memset(out, 0, sizeof *out);
  TarselDecoder* decoder;
  if (tarsel_decoder_open_path(&decoder, path, correction_path, flags) != TARSEL_OK) return FALSE;
  tarsel_decoder_info(decoder, &out->info);
  out->pcm = g_byte_array_new();
  out->riff = g_byte_array_new();
  out->trailing = g_byte_array_new();
  const uint8_t* data;
  size_t size;
  if (tarsel_decoder_riff_header(decoder, &data, &size) == TARSEL_OK) g_byte_array_append(out->riff, data, (guint)size);
  guint frame_bytes = (guint)(out->info.bytes_per_sample * out->info.channels);
  /* 4096 frames of at most 6 bytes: two channels of 3-byte samples. */
  guint8 buffer[4096 * 6];
  size_t got;
  TarselStatus status;
  do {
    status = tarsel_decoder_read_packed(decoder, buffer, 4096, &got);
    g_byte_array_append(out->pcm, buffer, (guint)(got * frame_bytes));
  } while (status == TARSEL_OK && got != 0);
  /* Trailing bytes are fetched once all audio has been read. Having none does not change status,
     so it is not a failure. */
  if (status == TARSEL_OK && tarsel_decoder_trailing(decoder, &data, &size) == TARSEL_OK)
    g_byte_array_append(out->trailing, data, (guint)size);
  tarsel_decoder_close(decoder);
  return status == TARSEL_OK;
}

void decoded_clear(Decoded* decoded) {
  if (decoded->pcm != NULL) g_byte_array_unref(decoded->pcm);
  if (decoded->riff != NULL) g_byte_array_unref(decoded->riff);
  if (decoded->trailing != NULL) g_byte_array_unref(decoded->trailing);
  /* Leaves NULL pointers behind, so a second call does nothing. */
  memset(decoded, 0, sizeof *decoded);
}

gchar* sha256_of(const GByteArray* a, const GByteArray* b, const GByteArray* c) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  const GByteArray* parts[] = {a, b, c};
  /* The digest is that of the parts joined in argument order; a NULL part adds nothing. */
  for (int i = 0; i < 3; i++)
    if (parts[i] != NULL) g_checksum_update(sum, parts[i]->data, parts[i]->len);
  /* The string belongs to the checksum, so it is copied before that is freed. */
  gchar* hex = g_strdup(g_checksum_get_string(sum));
  g_checksum_free(sum);
  return hex;
}

gchar* temp_dir_new(void) {
  gchar* dir = g_dir_make_tmp("tarsel-gst-XXXXXX", NULL);
  fail_unless(dir != NULL);
  return dir;
}

static void remove_tree(const gchar* path) {
  /* The directory test follows symbolic links, so links are ruled out separately: they are
     unlinked and their targets left alone. */
  if (g_file_test(path, G_FILE_TEST_IS_DIR) && !g_file_test(path, G_FILE_TEST_IS_SYMLINK)) {
    GDir* dir = g_dir_open(path, 0, NULL);
    const gchar* name;
    while (dir != NULL && (name = g_dir_read_name(dir)) != NULL) {
      gchar* child = g_build_filename(path, name, NULL);
      remove_tree(child);
      g_free(child);
    }
    if (dir != NULL) g_dir_close(dir);
    g_rmdir(path);
  } else {
    g_unlink(path);
  }
}

void temp_dir_remove(gchar* dir) {
  remove_tree(dir);
  g_free(dir);
}

GByteArray* make_pcm(guint frames, int channels, int bytes_per_sample, guint32 seed) {
  GByteArray* pcm = g_byte_array_sized_new(frames * (guint)(channels * bytes_per_sample));
  GRand* rand = g_rand_new_with_seed(seed);
  /* The peaks stay in range without clipping: 12000 + 300 is below 32767, and 3000000 + 80000 is
     below 8388607. The same seed gives the same noise. */
  double amplitude = bytes_per_sample == 2 ? 12000.0 : 3000000.0;
  double noise = bytes_per_sample == 2 ? 300.0 : 80000.0;
  for (guint i = 0; i < frames; i++) {
    for (int ch = 0; ch < channels; ch++) {
      /* Each channel has its own pitch, so swapped channels would show. */
      double tone = amplitude * sin(i * (0.013 + 0.004 * ch)) * (0.6 + 0.4 * sin(i * 0.00021));
      gint32 v = (gint32)(tone + g_rand_double_range(rand, -noise, noise));
      /* Low byte first; a 2-byte sample takes only the first two. */
      guint8 b[3] = {(guint8)v, (guint8)(v >> 8), (guint8)(v >> 16)};
      g_byte_array_append(pcm, b, (guint)bytes_per_sample);
    }
  }
  g_rand_free(rand);
  return pcm;
}

static void put_le(guint8* p, guint32 v, int n) {
  for (int i = 0; i < n; i++) p[i] = (guint8)(v >> (8 * i));
}

void write_wav(const gchar* path, const GByteArray* pcm, int channels, int bits, guint rate) {
  guint8 h[44];
  /* Bits are rounded up to whole bytes: 20 bits give 27 / 8 = 3, so a stereo frame takes 6. */
  int block = channels * ((bits + 7) / 8);
  memcpy(h, "RIFF", 4);
  /* The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data. */
  put_le(h + 4, 36 + pcm->len, 4);
  memcpy(h + 8, "WAVEfmt ", 8);
  put_le(h + 16, 16, 4);
  put_le(h + 20, 1, 2);
  put_le(h + 22, (guint32)channels, 2);
  put_le(h + 24, rate, 4);
  put_le(h + 28, rate * (guint32)block, 4);
  put_le(h + 32, (guint32)block, 2);
  put_le(h + 34, (guint32)bits, 2);
  memcpy(h + 36, "data", 4);
  put_le(h + 40, pcm->len, 4);
  GByteArray* file = g_byte_array_new();
  g_byte_array_append(file, h, 44);
  g_byte_array_append(file, pcm->data, pcm->len);
  fail_unless(g_file_set_contents(path, (const gchar*)file->data, file->len, NULL));
  g_byte_array_unref(file);
}

gboolean run_tarsel(const gchar* options, const gchar* source, const gchar* output) {
  gchar** words = g_strsplit(options, " ", -1);
  GPtrArray* argv = g_ptr_array_new();
  g_ptr_array_add(argv, (gpointer)TARSEL_BIN);
  g_ptr_array_add(argv, (gpointer) "-y");
  /* Repeated spaces split into empty words, which would otherwise reach the program as empty
     arguments. */
  for (gchar** w = words; *w != NULL; w++)
    if (**w != '\0') g_ptr_array_add(argv, *w);
  g_ptr_array_add(argv, (gpointer)source);
  g_ptr_array_add(argv, (gpointer)output);
  g_ptr_array_add(argv, NULL);
  gint status = -1;
  gboolean ok = g_spawn_sync(NULL, (gchar**)argv->pdata, NULL, G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL,
                             NULL, NULL, NULL, NULL, &status, NULL) &&
                g_spawn_check_wait_status(status, NULL);
  /* This frees only the pointer array; the option strings belong to words and had to last until
     the program finished. */
  g_ptr_array_free(argv, TRUE);
  g_strfreev(words);
  return ok;
}
