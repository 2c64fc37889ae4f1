/* tarseldec: decodes a .tr stream (audio/x-tarsel) to interleaved S16LE or
 * S24LE through libtarsel.
 *
 * The decoding runs on a task on the source pad in both ways of scheduling:
 * - pull (a seekable upstream, such as filesrc): the library reads through
 *   callbacks that pull ranges from upstream, and seeks to any frame;
 * - push (a pipe, say): the chain function fills an adapter that the read
 *   callback drains, waiting for data; the stream is read once from its
 *   start and seeks are refused.
 * A hybrid stream's correction file is found beside the upstream file, as
 * untarsel finds it, unless `correction` is off or `correction-location`
 * names one. */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gst/audio/audio.h>
#include <gst/base/gstadapter.h>
#include <tarsel/tarsel.h>

#include "tarselgst.h"

GST_DEBUG_CATEGORY_STATIC(tarseldec_debug);
#define GST_CAT_DEFAULT tarseldec_debug

/* Frames decoded into one output buffer. */
#define FRAMES_PER_BUFFER 4096
/* Push mode: the chain function waits while the adapter holds this much. */
#define PUSH_BUFFER_LIMIT (256 * 1024)

/* Three rules guard the state. Values that queries or property calls touch from other threads go
   under the object lock. What passes between upstream's thread and the task goes under `lock`. The
   rest belongs to whoever holds the source pad's stream lock, which is the running task or a seek
   that has stopped it. */
struct _GstTarselDec {
  GstElement parent;
  GstPad* sinkpad;
  GstPad* srcpad;

  /* properties (object lock) */
  gboolean correction;
  gchar* correction_location;

  /* Set when the sink pad is activated, before the task starts. It picks the set of callbacks and
     decides whether seeks are accepted. */
  gboolean pull_mode;
  /* pull mode: the next byte to pull, upstream's length (-1 unknown) and
     the flow of a failed pull */
  guint64 offset;
  gint64 length;
  GstFlowReturn pull_flow;

  /* push mode, under `lock`: the bytes not yet read, upstream's end, the
     flushing state and the task's last flow, which the chain returns */
  GMutex lock;
  GCond cond;
  GstAdapter* adapter;
  gboolean eos;
  gboolean flushing;
  /* GST_FLOW_OK means the task is running. With another value sink_chain returns it instead of
     waiting for room that no reader would make. */
  GstFlowReturn task_flow;

  /* the stream (the task's, or a seek's under the stream lock) */
  TarselDecoder* decoder;
  /* -1 when there is none. The decoder is given the address of this field, so the descriptor must
     stay here and stay open until the decoder is closed. */
  int correction_fd;
  TarselInfo info;      /* object lock for readers outside the stream */
  gboolean opened;      /* object lock */
  GstAudioInfo audio;
  GstSegment segment;   /* TIME */
  guint64 position;     /* next frame to push (object lock) */
  /* Exclusive: the first frame that is not pushed. */
  guint64 stop_frame;   /* end of the segment */
  /* Set on opening and by a seek; the loop then sends `segment` ahead of its next buffer. */
  gboolean need_segment;
  gboolean need_tags;
  /* Ties the segment, segment-done and EOS to the seek that caused them, or to the opening of the
     stream. */
  guint32 seqnum;
};

/* GObject property ids start at 1, so PROP_0 only takes up the zero. */
enum { PROP_0, PROP_CORRECTION, PROP_CORRECTION_LOCATION };

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-tarsel"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { S16LE, S24LE }, layout = (string) interleaved, "
                    "rate = (int) [ 1, MAX ], channels = (int) [ 1, 2 ]"));

/* Also defines gst_tarsel_dec_parent_class, which change_state and finalize chain up to. */
G_DEFINE_TYPE(GstTarselDec, gst_tarsel_dec, GST_TYPE_ELEMENT);
/* Defines what GST_ELEMENT_REGISTER(tarseldec, ...) in plugin_init calls. The primary rank lets
   autoplugging elements such as decodebin choose this decoder. */
GST_ELEMENT_REGISTER_DEFINE(tarseldec, "tarseldec", GST_RANK_PRIMARY, GST_TYPE_TARSEL_DEC);

static void gst_tarsel_dec_loop(GstPad* pad);

/* ---- byte callbacks ------------------------------------------------------ */

static int64_t pull_read(void* user, void* buf, size_t n) {
  GstTarselDec* self = user;
  /* A pull takes a guint length, so a larger request is cut down and answered with a short read. */
  if (n > G_MAXUINT) n = G_MAXUINT;
  GstBuffer* buffer = NULL;
  GstFlowReturn flow = gst_pad_pull_range(self->sinkpad, self->offset, (guint)n, &buffer);
  /* The end of the file is 0 bytes, not a failure. Another flow is kept in `pull_flow`, since the
     library only sees -1 and the loop later has to tell a flush from a real error. */
  if (flow == GST_FLOW_EOS) return 0;
  if (flow != GST_FLOW_OK) {
    self->pull_flow = flow;
    return -1;
  }
  /* Near the end of the file the buffer can hold fewer than n bytes; the offset moves on by what
     was copied. */
  gsize size = gst_buffer_extract(buffer, 0, buf, n);
  gst_buffer_unref(buffer);
  self->offset += size;
  return (int64_t)size;
}

/* Only moves the cursor. Nothing is pulled until the next pull_read, so an offset past the end
   shows up there. */
static int pull_seek(void* user, int64_t offset) {
  GstTarselDec* self = user;
  if (offset < 0) return -1;
  self->offset = (guint64)offset;
  return 0;
}

static int64_t pull_tell(void* user) { return (int64_t)((GstTarselDec*)user)->offset; }

static int64_t pull_length(void* user) { return ((GstTarselDec*)user)->length; }

/* Blocks until there is a byte to give, upstream has ended or a flush begins. It returns what is
   there, up to n, without waiting for the full amount; with a non-zero n, 0 therefore means that
   upstream has ended and the adapter is drained. */
static int64_t push_read(void* user, void* buf, size_t n) {
  GstTarselDec* self = user;
  g_mutex_lock(&self->lock);
  /* The condition is tested again after each wake-up: `cond` serves both the reader and the chain
     function, and waits may also end without a signal. */
  while (gst_adapter_available(self->adapter) == 0 && !self->eos && !self->flushing)
    g_cond_wait(&self->cond, &self->lock);
  /* Tested before the adapter, so that a flush wins over bytes still queued. */
  if (self->flushing) {
    g_mutex_unlock(&self->lock);
    return -1;
  }
  gsize take = MIN(n, gst_adapter_available(self->adapter));
  if (take > 0) {
    gst_adapter_copy(self->adapter, buf, 0, take);
    gst_adapter_flush(self->adapter, take);
    /* Wakes a chain call that waits for the adapter to fall below PUSH_BUFFER_LIMIT. */
    g_cond_broadcast(&self->cond);
  }
  g_mutex_unlock(&self->lock);
  return (int64_t)take;
}

static int64_t file_read(void* user, void* buf, size_t n) {
  /* `user` is the address of the descriptor, &self->correction_fd, not the descriptor itself. */
  int fd = *(int*)user;
  for (;;) {
    ssize_t got = read(fd, buf, n);
    if (got >= 0) return got;
    /* A read interrupted by a signal before it got data is tried again; other errors are reported. */
    if (errno != EINTR) return -1;
  }
}

static int file_seek(void* user, int64_t offset) {
  return lseek(*(int*)user, (off_t)offset, SEEK_SET) < 0 ? -1 : 0;
}

static int64_t file_tell(void* user) { return lseek(*(int*)user, 0, SEEK_CUR); }

static int64_t file_length(void* user) {
  struct stat st;
  return fstat(*(int*)user, &st) == 0 ? st.st_size : -1;
}

static const TarselIO pull_io = {pull_read, NULL, pull_seek, pull_tell, pull_length};
/* No seek, tell or length, as a pipe is read forward only. handle_seek refuses seeks in this mode
   for the same reason. */
static const TarselIO push_io = {push_read, NULL, NULL, NULL, NULL};
static const TarselIO file_io = {file_read, NULL, file_seek, file_tell, file_length};

/* ---- the correction file --------------------------------------------------- */

/* The path of the upstream file: the `location` of the element upstream,
   else the answer to a URI query when it is a file: URI. */
static gchar* upstream_path(GstTarselDec* self) {
  /* Stays NULL when neither way gives a path. A path that is found belongs to the caller, who
     frees it. */
  gchar* path = NULL;
  GstPad* peer = gst_pad_get_peer(self->sinkpad);
  if (peer != NULL) {
    GstElement* element = gst_pad_get_parent_element(peer);
    if (element != NULL) {
      GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "location");
      /* The type is checked because g_object_get writes a value of the property's own type: a
         "location" that is not a string would put something else into `path`. */
      if (spec != NULL && spec->value_type == G_TYPE_STRING && (spec->flags & G_PARAM_READABLE))
        g_object_get(element, "location", &path, NULL);
      gst_object_unref(element);
    }
    gst_object_unref(peer);
  }
  if (path != NULL) return path;
  GstQuery* query = gst_query_new_uri();
  if (gst_pad_peer_query(self->sinkpad, query)) {
    gchar* uri = NULL;
    gst_query_parse_uri(query, &uri);
    /* A URI that cannot be turned into a file name leaves `path` NULL, the same as no answer. */
    if (uri != NULL && gst_uri_has_protocol(uri, "file")) path = g_filename_from_uri(uri, NULL, NULL);
    g_free(uri);
  }
  gst_query_unref(query);
  return path;
}

/* Whether the text from `c` to `end` holds a lower-case, or any, ASCII letter. */
static void find_letters(const gchar* c, const gchar* end, gboolean* lower, gboolean* letter) {
  *lower = *letter = FALSE;
  /* A lower-case letter sets both results, so *lower implies *letter. An empty range leaves both
     FALSE. */
  for (; c != end; c++) {
    if (*c >= 'a' && *c <= 'z') *lower = *letter = TRUE;
    if (*c >= 'A' && *c <= 'Z') *letter = TRUE;
  }
}

/* The correction file's name as untarsel forms it: the extension (the last
   dot of the last component, 1 to 3 characters after it) replaced by .trc,
   in the case of that extension (.TRC for .TR, .trc for .tr or .Tr);
   appended when there is no extension. Without one, or with one that has
   no letters, the name part decides: .trc when it has a lower-case letter,
   else .TRC. */
static gchar* correction_name(const gchar* path) {
  /* The dot is looked for after the last slash only, so "v1.2/song" is not cut inside its
     directory name. */
  const gchar* slash = strrchr(path, '/');
  const gchar* name = slash != NULL ? slash + 1 : path;
  const gchar* dot = strrchr(name, '.');
  size_t stem = strlen(path);
  if (dot != NULL) {
    size_t length = strlen(dot);
    /* `length` counts the dot, so 2 to 4 means 1 to 3 characters after it. For "/a/b.tr" it is 3
       and stem is 4, which gives "/a/b.trc". For "song.flac" it is 5, so the stem stays the whole
       path and the result is "song.flac.trc". */
    if (length >= 2 && length <= 4) stem = (size_t)(dot - path);
  }
  const gchar* end = path + strlen(path);
  gboolean lower = FALSE, letter = FALSE;
  /* The + 1 steps over the dot. The test skips this when nothing is cut off, where stem + 1 would
     lie beyond `end`. */
  if (stem != strlen(path)) find_letters(path + stem + 1, end, &lower, &letter);
  /* "TAKE.1" has no letter in its extension, so "TAKE" decides and gives "TAKE.TRC"; "take.1"
     gives "take.trc". A name with no letters at all gets .TRC. */
  if (!letter) find_letters(name, path + stem, &lower, &letter);
  return g_strdup_printf("%.*s%s", (int)stem, path, lower ? ".trc" : ".TRC");
}

/* Opens the correction file to use, or returns -1 (none, or an error
   already posted when *failed). */
static int open_correction(GstTarselDec* self, gboolean* failed) {
  *failed = FALSE;
  /* The string is copied under the lock because set_property frees the old one; the file is then
     opened without holding the lock. */
  GST_OBJECT_LOCK(self);
  gboolean wanted = self->correction;
  gchar* explicit_path = g_strdup(self->correction_location);
  GST_OBJECT_UNLOCK(self);
  if (!wanted) {
    g_free(explicit_path);
    return -1;
  }
  /* A file that was asked for by name has to open: failure is posted as an error and stops the
     stream. An empty string counts as not set. */
  if (explicit_path != NULL && explicit_path[0] != '\0') {
    int fd = open(explicit_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("Could not open the correction file \"%s\".", explicit_path),
                        ("%s", g_strerror(errno)));
      *failed = TRUE;
    }
    g_free(explicit_path);
    return fd;
  }
  g_free(explicit_path);
  gchar* path = upstream_path(self);
  /* An unknown upstream path means no correction file, not an error, and the stream is decoded
     without one. */
  if (path == NULL) return -1;
  gchar* name = correction_name(path);
  g_free(path);
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  struct stat st;
  /* Only a regular file that is not empty, as untarsel takes it. */
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)) {
    close(fd);
    fd = -1;
  }
  GST_DEBUG_OBJECT(self, "correction file %s: %s", name, fd >= 0 ? "used" : "none");
  g_free(name);
  return fd;
}

/* ---- opening the stream ------------------------------------------------- */

static gboolean is_flushing(GstTarselDec* self) {
  /* The flag is set by a flush from upstream and by the deactivation of either pad, on threads
     other than the task's, hence the lock. */
  g_mutex_lock(&self->lock);
  gboolean flushing = self->flushing;
  g_mutex_unlock(&self->lock);
  return flushing;
}

static void close_stream(GstTarselDec* self) {
  /* The decoder goes first, since it reads through the correction descriptor that is closed next.
     The task must not be inside the decoder here: callers hold the stream lock or have stopped the
     task. It also runs when no stream was opened, with a NULL decoder and a descriptor of -1. */
  tarsel_decoder_close(self->decoder);
  self->decoder = NULL;
  if (self->correction_fd >= 0) close(self->correction_fd);
  self->correction_fd = -1;
  /* With `opened` cleared, duration and position queries fail until the next stream has been
     opened. */
  GST_OBJECT_LOCK(self);
  self->opened = FALSE;
  self->position = 0;
  GST_OBJECT_UNLOCK(self);
}

static GstTagList* stream_tags(const TarselInfo* info) {
  const gchar* codec = info->hybrid ? "Tarsel hybrid" : "Tarsel lossless";
  GstTagList* tags = gst_tag_list_new(GST_TAG_CODEC, codec, GST_TAG_AUDIO_CODEC, codec,
                                      TARSEL_TAG_BITS_PER_SAMPLE, (guint)info->bits_per_sample, NULL);
  if (info->hybrid) {
    /* Kilobits to bits per second, rounded to nearest because the cast truncates: a product of
       255999.99999 still becomes 256000. */
    guint bitrate = (guint)(info->hybrid_kbps * 1000.0 + 0.5);
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_BITRATE, bitrate, GST_TAG_NOMINAL_BITRATE, bitrate, NULL);
  }
  gst_tag_list_set_scope(tags, GST_TAG_SCOPE_GLOBAL);
  return tags;
}

/* Opens the decoder, once per stream, and sends stream-start and caps. */
static gboolean open_stream(GstTarselDec* self) {
  /* The loop calls this on each pass, and handle_seek may come before the first pass. Once there
     is a decoder there is nothing left to do. */
  if (self->decoder != NULL) return TRUE;
  if (!self->pull_mode) {
    /* The upstream file, and so the correction file beside it, is asked
       for once data flows. */
    g_mutex_lock(&self->lock);
    /* The end of upstream or a flush also ends this wait; opening the decoder then meets that
       state in push_read. */
    while (gst_adapter_available(self->adapter) == 0 && !self->eos && !self->flushing)
      g_cond_wait(&self->cond, &self->lock);
    g_mutex_unlock(&self->lock);
  }
  gboolean failed;
  int correction_fd = open_correction(self, &failed);
  if (failed) return FALSE;
  /* The library reads the stream from its first byte, whatever an earlier stream left in these
     fields. */
  self->offset = 0;
  self->pull_flow = GST_FLOW_OK;
  self->length = -1;
  if (self->pull_mode && !gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &self->length))
    self->length = -1;
  TarselDecoder* decoder;
  /* Stored before the open call, which is given this field's address and may already read through
     it. */
  self->correction_fd = correction_fd;
  TarselStatus status = tarsel_decoder_open_io(&decoder, self->pull_mode ? &pull_io : &push_io, self,
                                               correction_fd >= 0 ? &file_io : NULL, &self->correction_fd);
  if (status != TARSEL_OK) {
    /* No decoder took over the descriptor, so it is closed here and the field goes back to -1. */
    if (correction_fd >= 0) close(correction_fd);
    self->correction_fd = -1;
    /* A flush makes the read callbacks fail, which looks like a bad stream to the library. It is
       not posted as an error; the loop makes the same test and pauses quietly. */
    if (is_flushing(self) || self->pull_flow == GST_FLOW_FLUSHING) return FALSE;
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("Not a stream that can be decoded."),
                      ("opening the stream: %s", tarsel_status_text(status)));
    return FALSE;
  }
  TarselInfo info;
  tarsel_decoder_info(decoder, &info);
  self->decoder = decoder;
  /* Two bytes a sample give S16LE and the other size S24LE, the two formats of the source pad
     template. */
  gst_audio_info_set_format(&self->audio, info.bytes_per_sample == 2 ? GST_AUDIO_FORMAT_S16LE : GST_AUDIO_FORMAT_S24LE,
                            (gint)info.sample_rate, info.channels, NULL);
  /* src_query reads these from application threads. Setting them under one lock means it cannot
     see `opened` with the info of an earlier stream. */
  GST_OBJECT_LOCK(self);
  self->info = info;
  self->opened = TRUE;
  self->position = 0;
  GST_OBJECT_UNLOCK(self);
  GST_INFO_OBJECT(self, "version %d, %d channels, %d bits, %u Hz, %" G_GUINT64_FORMAT " frames, %s%s",
                  info.version, info.channels, info.bits_per_sample, info.sample_rate, info.total_frames,
                  info.hybrid ? "hybrid" : "lossless", info.correction_in_use ? " with correction" : "");

  /* GStreamer wants stream-start, then caps, then a segment ahead of the first buffer. The first
     two go out here and the loop sends the segment. */
  gchar* stream_id = gst_pad_create_stream_id(self->srcpad, GST_ELEMENT(self), NULL);
  gst_pad_push_event(self->srcpad, gst_event_new_stream_start(stream_id));
  g_free(stream_id);
  GstCaps* caps = gst_audio_info_to_caps(&self->audio);
  gboolean caps_ok = gst_pad_push_event(self->srcpad, gst_event_new_caps(caps));
  gst_caps_unref(caps);
  /* Pushing an event also fails during a flush, which is no refusal by downstream. */
  if (!caps_ok && !is_flushing(self)) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (NULL), ("downstream refused the caps"));
    return FALSE;
  }
  gst_segment_init(&self->segment, GST_FORMAT_TIME);
  /* For example 441000 frames at 44100 Hz last 10 s. */
  self->segment.duration = gst_util_uint64_scale_int(info.total_frames, GST_SECOND, (gint)info.sample_rate);
  self->stop_frame = info.total_frames;
  /* Only marked here and sent by the loop: when handle_seek opened the stream, it replaces the
     segment before anything has gone out. */
  self->need_segment = TRUE;
  self->need_tags = TRUE;
  self->seqnum = gst_util_seqnum_next();
  return TRUE;
}

/* Rounds down and works from the frame number, so errors do not add up. Frame 1 at 44100 Hz is at
   22675 ns, and the rounding up in handle_seek leads from there back to frame 1. */
static GstClockTime frame_time(GstTarselDec* self, guint64 frame) {
  return gst_util_uint64_scale_int(frame, GST_SECOND, (gint)self->info.sample_rate);
}

/* ---- the task ------------------------------------------------------------ */

static void pause_task(GstTarselDec* self, GstFlowReturn flow) {
  GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(flow));
  g_mutex_lock(&self->lock);
  /* GST_FLOW_OK would tell sink_chain that the task still runs, so it is stored as EOS. The
     broadcast wakes a chain call waiting for room, which then returns this flow upstream. */
  self->task_flow = flow == GST_FLOW_OK ? GST_FLOW_EOS : flow;
  g_cond_broadcast(&self->cond);
  g_mutex_unlock(&self->lock);
  /* Takes effect once the current pass of the loop is over, so the loop returns right after
     calling this. */
  gst_pad_pause_task(self->srcpad);
}

/* The end of the segment: segment-done for a segment seek, else EOS. */
static void end_segment(GstTarselDec* self) {
  if (self->segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
    /* The frame that was reached, which can lie before the requested stop when the stream or
       downstream ended early. */
    GstClockTime stop = frame_time(self, self->position);
    /* The message tells the application and the event tells downstream. No EOS is sent, so the
       application can follow with another seek and go on without a break. */
    GstMessage* message = gst_message_new_segment_done(GST_OBJECT(self), GST_FORMAT_TIME, (gint64)stop);
    gst_message_set_seqnum(message, self->seqnum);
    gst_element_post_message(GST_ELEMENT(self), message);
    GstEvent* event = gst_event_new_segment_done(GST_FORMAT_TIME, (gint64)stop);
    gst_event_set_seqnum(event, self->seqnum);
    gst_pad_push_event(self->srcpad, event);
  } else {
    GstEvent* event = gst_event_new_eos();
    gst_event_set_seqnum(event, self->seqnum);
    gst_pad_push_event(self->srcpad, event);
  }
}

static void gst_tarsel_dec_loop(GstPad* pad) {
  /* Each pass opens the stream if needed, sends a pending segment and tags, then decodes and
     pushes one buffer. GStreamer calls it again, holding the pad's stream lock, until pause_task
     is called. */
  GstTarselDec* self = GST_TARSEL_DEC(GST_PAD_PARENT(pad));
  if (!open_stream(self)) {
    /* open_stream has already posted the error; the EOS lets downstream finish. After a flush
       neither is wanted. */
    if (!is_flushing(self) && self->pull_flow != GST_FLOW_FLUSHING) {
      gst_pad_push_event(self->srcpad, gst_event_new_eos());
      pause_task(self, GST_FLOW_ERROR);
    } else {
      pause_task(self, GST_FLOW_FLUSHING);
    }
    return;
  }
  /* The segment goes before the tags and before the first buffer, whose timestamps are read
     against it. */
  if (self->need_segment) {
    GstEvent* event = gst_event_new_segment(&self->segment);
    gst_event_set_seqnum(event, self->seqnum);
    gst_pad_push_event(self->srcpad, event);
    self->need_segment = FALSE;
  }
  if (self->need_tags) {
    gst_pad_push_event(self->srcpad, gst_event_new_tag(stream_tags(&self->info)));
    self->need_tags = FALSE;
  }

  /* Read without the object lock: a seek or a flush changes it only while holding the stream lock,
     which this pass has. */
  guint64 position = self->position;
  guint64 end = MIN(self->stop_frame, self->info.total_frames);
  /* Met on the pass after the last wanted buffer. With stop_frame 5000 of 10000 frames, the passes
     push 4096 and 904 frames and the third ends here. A position at the very end of the stream
     goes on to the decoder instead. */
  if (position >= end && position < self->info.total_frames) {
    /* A segment that stops before the end of the stream. */
    end_segment(self);
    pause_task(self, GST_FLOW_EOS);
    return;
  }
  /* Never past the segment: at frame 8192 of 10000 it asks for 1808. At the end of the stream it
     asks for a full buffer, so that the decoder itself reports the end, by a short count or an
     error. */
  size_t frames = position < end ? (size_t)MIN(end - position, FRAMES_PER_BUFFER) : FRAMES_PER_BUFFER;
  /* Stereo S24LE takes 3 * 2 = 6 bytes a frame, so a full buffer has 24576 bytes. */
  gsize frame_bytes = (gsize)self->info.bytes_per_sample * (gsize)self->info.channels;
  GstBuffer* buffer = gst_buffer_new_allocate(NULL, frames * frame_bytes, NULL);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  size_t got = 0;
  /* Cleared so that a flow seen after this read comes from this read. */
  self->pull_flow = GST_FLOW_OK;
  TarselStatus status = tarsel_decoder_read_packed(self->decoder, map.data, frames, &got);
  gst_buffer_unmap(buffer, &map);

  if (status == TARSEL_ERROR_TRAILING_DAMAGED) {
    /* The audio is right; only the bytes stored after it are not whole. */
    GST_ELEMENT_WARNING(self, STREAM, DECODE, (NULL), ("%s", tarsel_status_text(status)));
    status = TARSEL_OK;
  }
  if (status != TARSEL_OK) {
    gst_buffer_unref(buffer);
    /* Both a flush and a failing upstream reach the library as -1 from the callback. The flushing
       flag and `pull_flow` tell them apart, and only the second is an error. */
    if (status == TARSEL_ERROR_READ && (is_flushing(self) || self->pull_flow == GST_FLOW_FLUSHING)) {
      pause_task(self, GST_FLOW_FLUSHING);
      return;
    }
    if (status == TARSEL_ERROR_DAMAGED)
      GST_ELEMENT_ERROR(self, STREAM, DECODE, ("The stream is damaged."),
                        ("%s at frame %" G_GUINT64_FORMAT " of %" G_GUINT64_FORMAT, tarsel_status_text(status),
                         position + got, self->info.total_frames));
    else
      GST_ELEMENT_ERROR(self, STREAM, DECODE, ("The stream could not be decoded."),
                        ("%s at frame %" G_GUINT64_FORMAT, tarsel_status_text(status), position + got));
    /* Downstream gets an EOS after the posted error too, so that it does not wait for more data. */
    gst_pad_push_event(self->srcpad, gst_event_new_eos());
    pause_task(self, GST_FLOW_ERROR);
    return;
  }

  GstFlowReturn flow = GST_FLOW_OK;
  if (got > 0) {
    /* The buffer was allocated for `frames`; the part that was not filled is cut off. */
    gst_buffer_set_size(buffer, got * frame_bytes);
    GstClockTime start = frame_time(self, position);
    GST_BUFFER_PTS(buffer) = start;
    /* The difference of two rounded times, so a buffer ends exactly where the next one starts. At
       44100 Hz the first 4096 frames last 92879818 ns and the next 4096 last 92879819 ns. */
    GST_BUFFER_DURATION(buffer) = frame_time(self, position + got) - start;
    GST_BUFFER_OFFSET(buffer) = position;
    GST_BUFFER_OFFSET_END(buffer) = position + got;
    GST_OBJECT_LOCK(self);
    /* Set before the push, which may block for long or return EOS: position queries and
       end_segment then count this buffer as sent. */
    self->position = position + got;
    GST_OBJECT_UNLOCK(self);
    /* Takes over the buffer whatever flow it returns; only the branch without audio has to release
       it. */
    flow = gst_pad_push(self->srcpad, buffer);
  } else {
    gst_buffer_unref(buffer);
  }
  if (flow != GST_FLOW_OK) {
    /* EOS means downstream has enough, which ends the segment in the normal way. Not-linked and
       the flows below EOS, such as not-negotiated, are errors. Flushing matches neither test and
       just pauses the task. */
    if (flow == GST_FLOW_EOS) {
      end_segment(self);
    } else if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
      GST_ELEMENT_FLOW_ERROR(self, flow);
      gst_pad_push_event(self->srcpad, gst_event_new_eos());
    }
    pause_task(self, flow);
    return;
  }
  /* A short count or the last frame ends the stream now. A segment that stops earlier is ended by
     the test at the top of the next pass. */
  if (got < frames || self->position >= self->info.total_frames) {
    end_segment(self);
    pause_task(self, GST_FLOW_EOS);
  }
}

/* ---- seeking ------------------------------------------------------------- */

static gboolean handle_seek(GstTarselDec* self, GstEvent* event) {
  gdouble rate;
  GstFormat format;
  GstSeekFlags flags;
  GstSeekType start_type, stop_type;
  gint64 start, stop;
  gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  /* push_io can only read forward, so there is no way to reach another frame. */
  if (!self->pull_mode) {
    GST_DEBUG_OBJECT(self, "upstream cannot seek: seek refused");
    return FALSE;
  }
  if (rate <= 0.0 || (format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT)) {
    GST_DEBUG_OBJECT(self, "only forward seeks in time or samples");
    return FALSE;
  }
  gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
  guint32 seqnum = gst_event_get_seqnum(event);
  /* Flush-start makes a push that is blocked downstream return, so that the task lets go of the
     stream lock. Without a flush, the task is only told to pause and finishes its current buffer
     first. */
  if (flush) {
    GstEvent* flush_start = gst_event_new_flush_start();
    gst_event_set_seqnum(flush_start, seqnum);
    gst_pad_push_event(self->srcpad, flush_start);
  } else {
    gst_pad_pause_task(self->srcpad);
  }
  /* Waits for the running pass to end. From here to the unlock the decoder, the segment and the
     position belong to this seek. */
  GST_PAD_STREAM_LOCK(self->srcpad);
  if (flush) {
    /* TRUE resets the running time to zero, as a flushing seek expects. It is sent before the task
       can push data again. */
    GstEvent* flush_stop = gst_event_new_flush_stop(TRUE);
    gst_event_set_seqnum(flush_stop, seqnum);
    gst_pad_push_event(self->srcpad, flush_stop);
  }
  /* A seek can arrive before the first pass of the loop, and the frame count and sample rate are
     needed below. */
  gboolean ok = open_stream(self);
  if (ok) {
    guint64 total = self->info.total_frames;
    gint sample_rate = (gint)self->info.sample_rate;
    /* Samples are turned into time and back without loss: frame f is at
       floor(f / rate) seconds and the first frame at or after time t is
       ceil(t * rate). */
    gint64 start_time = start, stop_time = stop;
    if (format == GST_FORMAT_DEFAULT) {
      /* Positions beyond the end are clamped to it. Negative ones are left for the segment code to
         deal with. */
      if (start_type != GST_SEEK_TYPE_NONE && start >= 0)
        start_time = (gint64)frame_time(self, MIN((guint64)start, total));
      if (stop_type != GST_SEEK_TYPE_NONE && stop >= 0)
        stop_time = (gint64)frame_time(self, MIN((guint64)stop, total));
    }
    /* A copy, so that a seek that fails below leaves the current segment in place. */
    GstSegment segment = self->segment;
    gboolean update;
    ok = gst_segment_do_seek(&segment, rate, GST_FORMAT_TIME, flags, start_type, start_time, stop_type, stop_time,
                             &update);
    /* Rounded up, as the time of a frame is rounded down. At 44100 Hz 22675 ns gives frame 1, and
       22676 ns, already past it, gives frame 2. */
    guint64 frame = gst_util_uint64_scale_int_ceil(segment.position, sample_rate, GST_SECOND);
    frame = MIN(frame, total);
    if (ok) {
      TarselStatus status = tarsel_decoder_seek(self->decoder, frame);
      if (status != TARSEL_OK) {
        GST_ELEMENT_WARNING(self, STREAM, DECODE, (NULL), ("seek to frame %" G_GUINT64_FORMAT ": %s", frame,
                                                           tarsel_status_text(status)));
        ok = FALSE;
      }
    }
    if (ok) {
      /* Committed only after the decoder has moved, so the segment, the position and the decoder
         agree. */
      self->segment = segment;
      /* Rounding up makes the stop exclusive: the first frame at or after the stop time is no
         longer pushed. Without a stop time the segment runs to the end of the stream. */
      self->stop_frame = GST_CLOCK_TIME_IS_VALID(segment.stop)
                             ? MIN(gst_util_uint64_scale_int_ceil(segment.stop, sample_rate, GST_SECOND), total)
                             : total;
      GST_OBJECT_LOCK(self);
      self->position = frame;
      GST_OBJECT_UNLOCK(self);
      self->need_segment = TRUE;
      self->seqnum = seqnum;
      GST_DEBUG_OBJECT(self, "seek to frame %" G_GUINT64_FORMAT ", stop %" G_GUINT64_FORMAT, frame,
                       self->stop_frame);
      /* Pairs with the segment-done that end_segment posts; both carry the seqnum of the seek. */
      if (flags & GST_SEEK_FLAG_SEGMENT) {
        GstMessage* message = gst_message_new_segment_start(GST_OBJECT(self), GST_FORMAT_TIME,
                                                            (gint64)frame_time(self, frame));
        gst_message_set_seqnum(message, seqnum);
        gst_element_post_message(GST_ELEMENT(self), message);
      }
    }
  }
  g_mutex_lock(&self->lock);
  /* pause_task may have left EOS or an error here from before the seek. */
  self->task_flow = GST_FLOW_OK;
  g_mutex_unlock(&self->lock);
  /* The task was paused or flushed above, so it is started again whether or not the seek worked. */
  gst_pad_start_task(self->srcpad, (GstTaskFunction)gst_tarsel_dec_loop, self->srcpad, NULL);
  GST_PAD_STREAM_UNLOCK(self->srcpad);
  return ok;
}

/* ---- pads ---------------------------------------------------------------- */

static gboolean src_event(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstTarselDec* self = GST_TARSEL_DEC(parent);
  /* Handled here and not passed upstream, where positions count bytes of the .tr file, not time or
     samples. handle_seek only reads the event, so it is released here. */
  if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
    gboolean ok = handle_seek(self, event);
    gst_event_unref(event);
    return ok;
  }
  return gst_pad_event_default(pad, parent, event);
}

static gboolean src_query(GstPad* pad, GstObject* parent, GstQuery* query) {
  GstTarselDec* self = GST_TARSEL_DEC(parent);
  /* Queries come from other threads, so the values are copied together under the lock and the
     answer is worked out without it. */
  GST_OBJECT_LOCK(self);
  gboolean opened = self->opened;
  guint64 total = self->info.total_frames, position = self->position;
  gint rate = (gint)self->info.sample_rate;
  GST_OBJECT_UNLOCK(self);
  switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
      GstFormat format;
      gst_query_parse_duration(query, &format, NULL);
      if (format == GST_FORMAT_TIME || format == GST_FORMAT_DEFAULT) {
        /* Before the stream is open the sample rate may still be 0, which the conversion to time
           cannot divide by. */
        if (!opened) return FALSE;
        gst_query_set_duration(query, format,
                               (gint64)(format == GST_FORMAT_TIME ? gst_util_uint64_scale_int(total, GST_SECOND, rate)
                                                                  : total));
        return TRUE;
      }
      break;
    }
    case GST_QUERY_POSITION: {
      GstFormat format;
      gst_query_parse_position(query, &format, NULL);
      if (format == GST_FORMAT_TIME || format == GST_FORMAT_DEFAULT) {
        if (!opened) return FALSE;
        gst_query_set_position(
            query, format,
            (gint64)(format == GST_FORMAT_TIME ? gst_util_uint64_scale_int(position, GST_SECOND, rate) : position));
        return TRUE;
      }
      break;
    }
    case GST_QUERY_SEEKING: {
      GstFormat format;
      gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
      if (format == GST_FORMAT_TIME || format == GST_FORMAT_DEFAULT) {
        gint64 end = -1;
        /* -1 says that the end is not known yet; whether seeking works is known from the
           scheduling mode alone. */
        if (opened) end = (gint64)(format == GST_FORMAT_TIME ? gst_util_uint64_scale_int(total, GST_SECOND, rate) : total);
        gst_query_set_seeking(query, format, self->pull_mode, 0, end);
        return TRUE;
      }
      break;
    }
    case GST_QUERY_CONVERT: {
      GstFormat src_format, dest_format;
      gint64 src_value, dest_value;
      gst_query_parse_convert(query, &src_format, &src_value, &dest_format, NULL);
      /* Converts between bytes, samples and time of the decoded audio, which needs the format that
         open_stream sets. */
      if (!opened || !gst_audio_info_convert(&self->audio, src_format, src_value, dest_format, &dest_value))
        return FALSE;
      gst_query_set_convert(query, src_format, src_value, dest_format, dest_value);
      return TRUE;
    }
    default:
      break;
  }
  return gst_pad_query_default(pad, parent, query);
}

static gboolean src_activate_mode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active) {
  GstTarselDec* self = GST_TARSEL_DEC(parent);
  /* Downstream cannot pull from this element: its own task pushes the audio. */
  if (mode != GST_PAD_MODE_PUSH) return FALSE;
  if (!active) {
    g_mutex_lock(&self->lock);
    /* Set and signalled before the task is stopped. gst_pad_stop_task waits for the loop to
       return, and the loop may be asleep in push_read waiting for bytes. */
    self->flushing = TRUE;
    g_cond_broadcast(&self->cond);
    g_mutex_unlock(&self->lock);
    return gst_pad_stop_task(pad);
  }
  /* Nothing to start here: the task is started when the sink pad is activated. */
  return TRUE;
}

static void reset_push_state(GstTarselDec* self) {
  /* Makes the hand-over ready for a new stream. The task must be idle, as bytes it has not read
     yet are dropped. */
  g_mutex_lock(&self->lock);
  gst_adapter_clear(self->adapter);
  self->eos = FALSE;
  self->flushing = FALSE;
  self->task_flow = GST_FLOW_OK;
  g_mutex_unlock(&self->lock);
}

static gboolean sink_activate_mode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active) {
  GstTarselDec* self = GST_TARSEL_DEC(parent);
  (void)pad;
  if (active) {
    /* Set, along with the push state, before the task starts, because the first pass of the loop
       reads both. */
    self->pull_mode = mode == GST_PAD_MODE_PULL;
    reset_push_state(self);
    /* The task belongs to the source pad in push mode too: upstream's thread only fills the
       adapter, and decoding runs on its own thread. */
    return gst_pad_start_task(self->srcpad, (GstTaskFunction)gst_tarsel_dec_loop, self->srcpad, NULL);
  }
  g_mutex_lock(&self->lock);
  /* As on the source pad, the flag and the signal free a waiting task or chain call before the
     stop waits for the task. */
  self->flushing = TRUE;
  g_cond_broadcast(&self->cond);
  g_mutex_unlock(&self->lock);
  return gst_pad_stop_task(self->srcpad);
}

static gboolean sink_activate(GstPad* pad, GstObject* parent) {
  GstQuery* query = gst_query_new_scheduling();
  /* Pull mode needs an upstream that is seekable as well as able to serve ranges, since src_query
     then reports seeking as possible. A query that fails means push mode. */
  gboolean pull = gst_pad_peer_query(pad, query) &&
                  gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL, GST_SCHEDULING_FLAG_SEEKABLE);
  gst_query_unref(query);
  GST_DEBUG_OBJECT(parent, "activating in %s mode", pull ? "pull" : "push");
  return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

static GstFlowReturn sink_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
  GstTarselDec* self = GST_TARSEL_DEC(parent);
  (void)pad;
  g_mutex_lock(&self->lock);
  /* The limit is tested before the buffer is added, so the adapter can exceed it by one buffer:
     with 200 KiB held a buffer of 100 KiB is still taken, and the next call waits until less than
     256 KiB is left. */
  while (gst_adapter_available(self->adapter) >= PUSH_BUFFER_LIMIT && !self->flushing &&
         self->task_flow == GST_FLOW_OK)
    g_cond_wait(&self->cond, &self->lock);
  /* Once the task has ended, its flow goes back to upstream, which then stops sending. */
  GstFlowReturn flow = self->flushing ? GST_FLOW_FLUSHING : self->task_flow;
  if (flow == GST_FLOW_OK) {
    gst_adapter_push(self->adapter, buffer);
    g_cond_broadcast(&self->cond);
  } else {
    /* The chain function owns the buffer, so one that is not queued has to be released. */
    gst_buffer_unref(buffer);
  }
  g_mutex_unlock(&self->lock);
  return flow;
}

static gboolean sink_event(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstTarselDec* self = GST_TARSEL_DEC(parent);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
      /* The task sends EOS once it has decoded what is left. */
      g_mutex_lock(&self->lock);
      /* Not passed on at once, as the adapter may still hold bytes. push_read returns 0 only after
         these have been read. */
      self->eos = TRUE;
      g_cond_broadcast(&self->cond);
      g_mutex_unlock(&self->lock);
      gst_event_unref(event);
      return TRUE;
    case GST_EVENT_FLUSH_START:
      g_mutex_lock(&self->lock);
      /* The order matters: the flag frees a task waiting for bytes, the event then frees one
         blocked in a push downstream, and only after that can the wait for the stream lock end. */
      self->flushing = TRUE;
      g_cond_broadcast(&self->cond);
      g_mutex_unlock(&self->lock);
      gst_pad_push_event(self->srcpad, event);
      gst_pad_pause_task(self->srcpad);
      /* Taking and releasing the lock waits for the current pass of the loop to finish. */
      GST_PAD_STREAM_LOCK(self->srcpad);
      GST_PAD_STREAM_UNLOCK(self->srcpad);
      return TRUE;
    case GST_EVENT_FLUSH_STOP:
      /* Upstream starts over somewhere else: what follows is read as a new
         stream. */
      gst_pad_push_event(self->srcpad, event);
      GST_PAD_STREAM_LOCK(self->srcpad);
      /* Closing makes the next pass open a decoder afresh, with new stream-start, caps, segment
         and tags. The reset clears the flushing flag and the old bytes, so it has to come before
         the task starts. */
      close_stream(self);
      reset_push_state(self);
      gst_pad_start_task(self->srcpad, (GstTaskFunction)gst_tarsel_dec_loop, self->srcpad, NULL);
      GST_PAD_STREAM_UNLOCK(self->srcpad);
      return TRUE;
    case GST_EVENT_STREAM_START:
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:
    case GST_EVENT_TAG:
      /* The decoder makes its own from the stream. */
      gst_event_unref(event);
      return TRUE;
    default:
      return gst_pad_event_default(pad, parent, event);
  }
}

/* ---- element ------------------------------------------------------------- */

static GstStateChangeReturn change_state(GstElement* element, GstStateChange transition) {
  GstTarselDec* self = GST_TARSEL_DEC(element);
  /* The parent runs first: going from PAUSED to READY it deactivates the pads, which stops the
     task, so the decoder is no longer in use when it is closed below. */
  GstStateChangeReturn ret = GST_ELEMENT_CLASS(gst_tarsel_dec_parent_class)->change_state(element, transition);
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
    close_stream(self);
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    reset_push_state(self);
  }
  return ret;
}

static void set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  GstTarselDec* self = GST_TARSEL_DEC(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PROP_CORRECTION:
      self->correction = g_value_get_boolean(value);
      break;
    case PROP_CORRECTION_LOCATION:
      /* open_correction copies the string under the same lock, so it cannot be freed in the middle
         of that copy. */
      g_free(self->correction_location);
      self->correction_location = g_value_dup_string(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
  GST_OBJECT_UNLOCK(self);
}

static void get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  GstTarselDec* self = GST_TARSEL_DEC(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PROP_CORRECTION:
      g_value_set_boolean(value, self->correction);
      break;
    case PROP_CORRECTION_LOCATION:
      /* The value gets its own copy, made while the lock keeps the string alive. */
      g_value_set_string(value, self->correction_location);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
  GST_OBJECT_UNLOCK(self);
}

static void finalize(GObject* object) {
  GstTarselDec* self = GST_TARSEL_DEC(object);
  /* Closes what is still open, for an element that did not go through PAUSED to READY with a
     stream. The parent's finalize comes last, since it takes down the base object. */
  close_stream(self);
  g_free(self->correction_location);
  g_object_unref(self->adapter);
  g_mutex_clear(&self->lock);
  g_cond_clear(&self->cond);
  G_OBJECT_CLASS(gst_tarsel_dec_parent_class)->finalize(object);
}

static void gst_tarsel_dec_class_init(GstTarselDecClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GST_DEBUG_CATEGORY_INIT(tarseldec_debug, "tarseldec", 0, "Tarsel decoder");
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  /* Both properties are read once, in open_correction when a stream is opened, so they are marked
     as changeable up to READY only. */
  g_object_class_install_property(
      object_class, PROP_CORRECTION,
      g_param_spec_boolean("correction", "Correction",
                           "Use the correction file of a hybrid stream: the one named by correction-location, "
                           "else the .trc beside the upstream file when there is one",
                           TRUE, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY));
  g_object_class_install_property(
      object_class, PROP_CORRECTION_LOCATION,
      g_param_spec_string("correction-location", "Correction location",
                          "The correction file to use (default: the .trc beside the upstream file)", NULL,
                          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY));
  element_class->change_state = change_state;
  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(element_class, "Tarsel decoder", "Codec/Decoder/Audio",
                                        "Decodes Tarsel lossless and hybrid streams (.tr, with the .trc "
                                        "correction file when there is one) to PCM",
                                        "The tarsel developers");
}

static void gst_tarsel_dec_init(GstTarselDec* self) {
  self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
  gst_pad_set_activate_function(self->sinkpad, sink_activate);
  gst_pad_set_activatemode_function(self->sinkpad, sink_activate_mode);
  gst_pad_set_chain_function(self->sinkpad, sink_chain);
  gst_pad_set_event_function(self->sinkpad, sink_event);
  gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
  self->srcpad = gst_pad_new_from_static_template(&src_template, "src");
  gst_pad_set_activatemode_function(self->srcpad, src_activate_mode);
  gst_pad_set_event_function(self->srcpad, src_event);
  gst_pad_set_query_function(self->srcpad, src_query);
  /* The format comes from the stream and cannot be negotiated: once caps are set, a caps query on
     this pad is answered with them. */
  gst_pad_use_fixed_caps(self->srcpad);
  gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
  self->correction = TRUE;
  /* A new instance is filled with zeros, and 0 is a valid descriptor that close_stream would
     close. */
  self->correction_fd = -1;
  /* Lives as long as the element, also in pull mode, where reset_push_state still clears it. */
  self->adapter = gst_adapter_new();
  g_mutex_init(&self->lock);
  g_cond_init(&self->cond);
  gst_segment_init(&self->segment, GST_FORMAT_TIME);
}
