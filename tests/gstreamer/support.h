/* Helpers of the plugin's tests: pipelines that collect what reaches a
 * fakesink, the library's own decode of a stream, fixtures made at test
 * time (a WAV file, a .tr made by the tarsel program), digests. */
#ifndef TARSEL_GST_TEST_SUPPORT_H
#define TARSEL_GST_TEST_SUPPORT_H

#include <gst/audio/audio.h>
#include <gst/check/gstcheck.h>
#include <gst/check/gstharness.h>
#include <glib/gstdio.h>
#include <tarsel/tarsel.h>

/* What a fakesink named "sink" received. */
typedef struct {
  GMutex lock;
  GByteArray* bytes;
  gboolean have_first;
  guint64 first_offset;  /* GST_BUFFER_OFFSET of the first buffer */
  GstClockTime first_pts;
  GstCaps* caps;         /* of the last buffer */
} Collected;

typedef struct {
  GstElement* pipeline;
  Collected collected;
} Run;

/* Builds a pipeline from a gst-launch description with a "fakesink
   name=sink" in it and collects what that sink gets. */
Run* run_new(const gchar* description);
void run_free(Run* run);
void run_clear(Run* run);
/* Sets the pipeline to `state` and waits for EOS or an error: NULL for
   EOS, else the error (the caller frees it). */
GError* run_until_end(Run* run, GstState state);
/* The same after sending `event` (a seek) to the pipeline; FALSE in
   *accepted when the seek was refused. */
GError* run_seek(Run* run, GstEvent* event, gboolean* accepted);

/* The library's decode of a stream: the PCM, and the stored RIFF header and
   trailing bytes that make up the restored file around it. */
typedef struct {
  TarselInfo info;
  GByteArray* pcm;
  GByteArray* riff;
  GByteArray* trailing;
} Decoded;

gboolean library_decode(const gchar* path, const gchar* correction_path, int flags, Decoded* out);
void decoded_clear(Decoded* decoded);

/* SHA-256 in lower-case hex of the three parts one after another. */
gchar* sha256_of(const GByteArray* a, const GByteArray* b, const GByteArray* c);

/* A temporary folder, removed with everything in it. */
gchar* temp_dir_new(void);
void temp_dir_remove(gchar* dir);

/* Interleaved PCM (2 or 3 bytes a sample) of a tone with noise, the same
   for the same arguments. */
GByteArray* make_pcm(guint frames, int channels, int bytes_per_sample, guint32 seed);
/* A canonical 44-byte-header WAV file of that PCM. */
void write_wav(const gchar* path, const GByteArray* pcm, int channels, int bits, guint rate);
/* Runs the tarsel program with `options` (space separated) on `source`,
   writing `output` (and its .trc beside it with -c). */
gboolean run_tarsel(const gchar* options, const gchar* source, const gchar* output);

#endif
