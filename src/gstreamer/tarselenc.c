/* tarselenc: encodes S16LE or S24LE PCM (mono or stereo) into a .tr stream
 * through libtarsel, with the same settings as tarsel's options.
 *
 * The stream starts with a canonical RIFF header written for the caps'
 * format, whose lengths, like the stream header, are only known at the
 * end: the library then rewrites them in place. A seek of the library's
 * output becomes a BYTES segment event downstream (filesink seeks its file
 * on one), so downstream must be able to seek; that is asked with a
 * SEEKING query when the element goes from READY to PAUSED, and a
 * downstream that says it cannot fails that state change with one error
 * before any data flows. Should no answer come then (nothing linked yet),
 * it is asked again before anything is written. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <gst/audio/audio.h>
#include <tarsel/tarsel.h>

#include "tarselgst.h"

GST_DEBUG_CATEGORY_STATIC(tarselenc_debug);
#define GST_CAT_DEFAULT tarselenc_debug

/* The values go to the library's settings unchanged, so these numbers are part of the interface to
   it: -1 leaves the choice to the mode, 0 and 1 force it. */
typedef enum { SWITCH_AUTO = -1, SWITCH_OFF = 0, SWITCH_ON = 1 } TarselSwitch;

/* One instance codes one stream at a time. The stream fields are filled by open_stream at the
   first buffer (or at an EOS that had caps but no data), used by sink_chain and by the library's
   output callbacks, and released by close_stream. The properties may be set from an application
   thread, so open_stream copies them under the object lock and the streaming code never reads them
   again for that stream. */
struct _GstTarselEnc {
  GstElement parent;
  GstPad* sinkpad;
  GstPad* srcpad;

  /* properties (object lock) */
  TarselMode mode;
  TarselSwitch joint_stereo;
  /* Zero means lossless, and then correction_location is ignored too. */
  gint hybrid;
  TarselSwitch noise_shaping;
  gchar* correction_location;

  /* the stream (streaming thread) */
  GstAudioInfo audio;
  /* Set once caps have parsed, cleared on the way back to READY. Until then audio holds nothing
     usable. */
  gboolean have_format;
  /* NULL while no stream is open. That is the test sink_chain and finish_stream use to decide
     whether open_stream must run. */
  TarselEncoder* encoder;
  /* Open only for a hybrid stream with a location set. Whether it is NULL also decides if the
     library is handed correction_io. */
  FILE* correction;
  guint64 offset;       /* where the next output byte goes */
  guint64 length;       /* bytes of output so far */
  GstFlowReturn flow;   /* of the last push */
  /* Eight bytes are enough because the sink caps stop at two channels of S24LE, a frame of 6
     bytes. */
  guint8 partial[8];    /* bytes of a frame split between two buffers */
  gsize partial_size;
  /* Set when the stream could not be opened or finished. Later buffers are then refused without
     posting a second error, and EOS is held back. Only the PAUSED to READY change clears it. */
  gboolean failed;
};

enum { PROP_0, PROP_MODE, PROP_JOINT_STEREO, PROP_HYBRID, PROP_NOISE_SHAPING, PROP_CORRECTION_LOCATION };

/* These limits are relied on further down: open_stream takes whatever is not S16LE as 24 bits, and
   the partial buffer is sized for two channels. */
static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { S16LE, S24LE }, layout = (string) interleaved, "
                    "rate = (int) [ 1, MAX ], channels = (int) [ 1, 2 ]"));

static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-tarsel"));

/* Besides the type, this defines gst_tarsel_enc_parent_class, which change_state and finalize
   chain up through. */
G_DEFINE_TYPE(GstTarselEnc, gst_tarsel_enc, GST_TYPE_ELEMENT);
GST_ELEMENT_REGISTER_DEFINE(tarselenc, "tarselenc", GST_RANK_SECONDARY, GST_TYPE_TARSEL_ENC);

static GType mode_get_type(void) {
  static GType type = 0;
  static const GEnumValue values[] = {
      {TARSEL_MODE_VERY_FAST, "Very fast (tarsel -ff)", "very-fast"},
      {TARSEL_MODE_FAST, "Fast (tarsel -f)", "fast"},
      {TARSEL_MODE_DEFAULT, "Default", "default"},
      {TARSEL_MODE_HIGH, "High (tarsel -h)", "high"},
      {0, NULL, NULL}};
  /* g_once_init_enter lets one thread register the type while others wait, so it is registered
     once. The table has to be static because GLib keeps a pointer to it instead of a copy. */
  if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("GstTarselEncMode", values));
  return type;
}

static GType switch_get_type(void) {
  static GType type = 0;
  static const GEnumValue values[] = {{SWITCH_AUTO, "The mode's own choice", "auto"},
                                      {SWITCH_OFF, "Off", "off"},
                                      {SWITCH_ON, "On", "on"},
                                      {0, NULL, NULL}};
  if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("GstTarselEncSwitch", values));
  return type;
}

/* ---- output callbacks ------------------------------------------------------ */

static int64_t output_write(void* user, const void* buf, size_t n) {
  /* The library calls this from inside its open, write and finish calls, so the push runs on the
     thread that made the call. Once a push has failed, flow stays set and further writes are
     refused until open_stream resets it. */
  GstTarselEnc* self = user;
  if (self->flow != GST_FLOW_OK) return -1;
  GstBuffer* buffer = gst_buffer_new_memdup(buf, n);
  GST_BUFFER_OFFSET(buffer) = self->offset;
  GST_BUFFER_OFFSET_END(buffer) = self->offset + n;
  self->offset += n;
  /* Length is a high-water mark, because writes after a seek back overwrite old bytes. With 1000
     bytes out, a seek to 0 and a write of 44 leave offset at 44 and length at 1000. */
  if (self->offset > self->length) self->length = self->offset;
  /* The push takes ownership of the buffer whatever it returns, so there is nothing to unref on
     failure. The library only sees -1; the real flow value is kept for call_failed. */
  self->flow = gst_pad_push(self->srcpad, buffer);
  return self->flow == GST_FLOW_OK ? (int64_t)n : -1;
}

/* A new BYTES segment starting at the offset: filesink writes what follows
   there. */
static int output_seek(void* user, int64_t offset) {
  GstTarselEnc* self = user;
  if (offset < 0 || self->flow != GST_FLOW_OK) return -1;
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_BYTES);
  segment.start = (guint64)offset;
  segment.position = (guint64)offset;
  segment.time = 0;
  /* The offset moves only after downstream has taken the event, so a refused seek leaves
     output_tell at the old place. */
  if (!gst_pad_push_event(self->srcpad, gst_event_new_segment(&segment))) return -1;
  self->offset = (guint64)offset;
  return 0;
}

/* There is no file to ask on this side of the pad, so position and length are the element's own
   counts. */
static int64_t output_tell(void* user) { return (int64_t)((GstTarselEnc*)user)->offset; }

static int64_t output_length(void* user) { return (int64_t)((GstTarselEnc*)user)->length; }

/* A short fwrite counts as a failure. Since stdio buffers the data, some write errors show up only
   at the fflush in finish_stream. */
static int64_t correction_write(void* user, const void* buf, size_t n) {
  return fwrite(buf, 1, n, ((GstTarselEnc*)user)->correction) == n ? (int64_t)n : -1;
}

static const TarselIO output_io = {NULL, output_write, output_seek, output_tell, output_length};
/* No seek, tell or length is offered here, so through these callbacks the library can only append
   to the correction file. */
static const TarselIO correction_io = {NULL, correction_write, NULL, NULL, NULL};

/* ---- the stream ---------------------------------------------------------- */

/* Whether downstream answers a SEEKING query in BYTES; `seekable` says what
   it answered. */
static gboolean ask_downstream_seekable(GstTarselEnc* self, gboolean* seekable) {
  /* The two results are kept apart because the callers differ: change_state lets a missing answer
     pass, since the pad may not be linked yet, while open_stream treats it as a refusal. The query
     stays owned here and is unreffed on both paths. */
  GstQuery* query = gst_query_new_seeking(GST_FORMAT_BYTES);
  *seekable = FALSE;
  gboolean answered = gst_pad_peer_query(self->srcpad, query);
  if (answered) gst_query_parse_seeking(query, NULL, seekable, NULL, NULL);
  gst_query_unref(query);
  return answered;
}

static gboolean downstream_seekable(GstTarselEnc* self) {
  gboolean seekable;
  return ask_downstream_seekable(self, &seekable) && seekable;
}

/* Only posts the error message on the bus. The caller must still return its own failure. */
static void refuse_unseekable(GstTarselEnc* self) {
  GST_ELEMENT_ERROR(self, RESOURCE, SEEK, ("Downstream cannot seek: tarselenc needs a seekable output (a file)."),
                    ("the stream header is rewritten at the end of the stream through a seek in bytes, "
                     "and downstream does not answer a SEEKING query in BYTES as seekable"));
}

static void close_stream(GstTarselEnc* self) {
  /* Also reached with no stream open, from finalize or from PAUSED to READY after a normal end, so
     the encoder passed on may be NULL. Resetting both pointers keeps a second call from closing
     the same file twice. */
  tarsel_encoder_close(self->encoder);
  self->encoder = NULL;
  if (self->correction != NULL) fclose(self->correction);
  self->correction = NULL;
  self->partial_size = 0;
}

/* Checks downstream, opens the encoder and the correction file, and sends
   stream-start, caps and the BYTES segment. */
static gboolean open_stream(GstTarselEnc* self) {
  /* Asked before the correction file is created or any event is sent, so a refusal leaves no empty
     file behind and nothing downstream to undo. */
  if (!downstream_seekable(self)) {
    refuse_unseekable(self);
    return FALSE;
  }
  TarselEncoderSettings settings;
  tarsel_encoder_default_settings(&settings);
  /* The path is duplicated under the lock because set_property frees the old string, possibly from
     another thread. The lock is released before the file is opened and events are pushed, which
     may block or call back into the element. */
  GST_OBJECT_LOCK(self);
  settings.mode = self->mode;
  settings.joint_stereo = self->joint_stereo;
  settings.hybrid = self->hybrid;
  settings.noise_shaping = self->noise_shaping;
  gchar* correction_path = g_strdup(self->correction_location);
  GST_OBJECT_UNLOCK(self);
  /* A location set on a lossless stream is ignored without an error, and an existing file of that
     name is not truncated. */
  if (correction_path != NULL && correction_path[0] != '\0' && settings.hybrid > 0) {
    self->correction = fopen(correction_path, "wb");
    if (self->correction == NULL) {
      GST_ELEMENT_ERROR(self, RESOURCE, OPEN_WRITE, ("Could not create the correction file \"%s\".", correction_path),
                        ("%s", g_strerror(errno)));
      g_free(correction_path);
      return FALSE;
    }
    settings.correction = 1;
  }
  g_free(correction_path);

  /* GStreamer wants stream-start, caps and segment in this order before the first buffer. The
     segment starts at byte 0, matching the offset set below. */
  gchar* stream_id = gst_pad_create_stream_id(self->srcpad, GST_ELEMENT(self), NULL);
  gst_pad_push_event(self->srcpad, gst_event_new_stream_start(stream_id));
  g_free(stream_id);
  GstCaps* caps = gst_caps_new_empty_simple("audio/x-tarsel");
  gst_pad_push_event(self->srcpad, gst_event_new_caps(caps));
  gst_caps_unref(caps);
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_BYTES);
  gst_pad_push_event(self->srcpad, gst_event_new_segment(&segment));

  /* Reset before the library is opened, because its calls may already reach output_write. A flow
     left over from an earlier run of the element would make that refuse every byte. */
  self->offset = 0;
  self->length = 0;
  self->flow = GST_FLOW_OK;
  self->partial_size = 0;
  /* The same self is the user pointer for both sets of callbacks; each picks the fields it needs
     from it. */
  TarselStatus status = tarsel_encoder_open(&self->encoder, &settings, &output_io, self,
                                            self->correction != NULL ? &correction_io : NULL, self);
  if (status == TARSEL_OK) {
    TarselPcmFormat format = {GST_AUDIO_INFO_CHANNELS(&self->audio),
                              GST_AUDIO_INFO_FORMAT(&self->audio) == GST_AUDIO_FORMAT_S16LE ? 16 : 24,
                              (uint32_t)GST_AUDIO_INFO_RATE(&self->audio)};
    status = tarsel_encoder_set_format(self->encoder, &format, TARSEL_UNKNOWN_FRAMES);
  }
  if (status != TARSEL_OK) {
    GST_ELEMENT_ERROR(self, STREAM, ENCODE, ("Could not start the stream."),
                      ("%s (mode %d, hybrid %d, %d channels, %d Hz)", tarsel_status_text(status), settings.mode,
                       settings.hybrid, GST_AUDIO_INFO_CHANNELS(&self->audio), GST_AUDIO_INFO_RATE(&self->audio)));
    /* Closes the correction file as well, and sets encoder back to NULL so that a half-opened
       stream is not taken for a running one. */
    close_stream(self);
    return FALSE;
  }
  return TRUE;
}

/* The flow after a library call: a failed push's flow, else an error. */
static GstFlowReturn call_failed(GstTarselEnc* self, TarselStatus status, const char* what) {
  /* A push that returned, say, FLUSHING during shutdown is no encoder fault, so its flow goes
     upstream unchanged and no error is posted here. A write error with flow still OK came from
     elsewhere, such as the correction file, and is posted. */
  if (status == TARSEL_ERROR_WRITE && self->flow != GST_FLOW_OK) return self->flow;
  GST_ELEMENT_ERROR(self, STREAM, ENCODE, (NULL), ("%s: %s", what, tarsel_status_text(status)));
  return GST_FLOW_ERROR;
}

/* Buffers need not end on frame boundaries, so a split frame is joined in partial. With 6-byte
   frames, a 20-byte buffer codes 3 frames and keeps 2 bytes. A following 10-byte buffer gives 4
   bytes to finish that frame, then codes 1 more with nothing left over. The function owns the
   buffer and unrefs it on every return path. */
static GstFlowReturn sink_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
  GstTarselEnc* self = GST_TARSEL_ENC(parent);
  (void)pad;
  if (!self->have_format) {
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (NULL), ("no caps before the first buffer"));
    return GST_FLOW_NOT_NEGOTIATED;
  }
  if (self->failed) {
    gst_buffer_unref(buffer);
    return GST_FLOW_ERROR;
  }
  /* The stream is opened here and not at the caps event, so caps may still change freely until the
     first data arrives. */
  if (self->encoder == NULL && !open_stream(self)) {
    self->failed = TRUE;
    gst_buffer_unref(buffer);
    return GST_FLOW_ERROR;
  }
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_READ);
  const guint8* data = map.data;
  gsize size = map.size;
  /* Bytes for one sample of every channel: 2 or 4 for S16LE, 3 or 6 for S24LE. It cannot be 0 once
     caps were accepted, so the division below holds. */
  gsize frame_bytes = (gsize)GST_AUDIO_INFO_BPF(&self->audio);
  TarselStatus status = TARSEL_OK;
  /* A frame begun in the previous buffer. */
  if (self->partial_size > 0) {
    /* A buffer may be too small to complete the frame. Holding 2 of 6 bytes, a 1-byte buffer gives
       take = 1, leaves size at 0 and waits for the next one. */
    gsize take = MIN(frame_bytes - self->partial_size, size);
    memcpy(self->partial + self->partial_size, data, take);
    self->partial_size += take;
    data += take;
    size -= take;
    if (self->partial_size == frame_bytes) {
      status = tarsel_encoder_write_packed(self->encoder, self->partial, 1);
      self->partial_size = 0;
    }
  }
  gsize frames = size / frame_bytes;
  if (status == TARSEL_OK && frames > 0) status = tarsel_encoder_write_packed(self->encoder, data, frames);
  gsize rest = size - frames * frame_bytes;
  /* Bytes left over here mean partial is empty: had the earlier frame not been completed, take
     would have used up the whole buffer and rest would be 0. Copying to the start of partial
     therefore loses nothing. */
  if (status == TARSEL_OK && rest > 0) {
    memcpy(self->partial, data + frames * frame_bytes, rest);
    self->partial_size = rest;
  }
  gst_buffer_unmap(buffer, &map);
  gst_buffer_unref(buffer);
  /* Checked only after the unmap and unref, so a coding failure does not leak the buffer. */
  if (status != TARSEL_OK) return call_failed(self, status, "coding the samples");
  return GST_FLOW_OK;
}

/* At the end: the stream is finished (the headers rewritten in place) before
   the EOS goes on. */
static gboolean finish_stream(GstTarselEnc* self) {
  if (self->failed) return TRUE;
  /* Caps but no buffers still give a valid run through the encoder, with zero frames. With no caps
     there is no format to write a header for, so the EOS simply goes on with no output. */
  if (self->encoder == NULL) {
    if (!self->have_format) return TRUE;
    if (!open_stream(self)) return FALSE;
  }
  /* Only a warning: the whole frames before it are kept and the stream is still finished. */
  if (self->partial_size > 0)
    GST_ELEMENT_WARNING(self, STREAM, ENCODE, (NULL), ("%" G_GSIZE_FORMAT " bytes of an incomplete frame dropped",
                                                       self->partial_size));
  TarselEncodeResult result;
  /* This call comes back into output_seek and output_write to rewrite the headers, so the source
     pad must still accept data and no EOS may have been sent yet. */
  TarselStatus status = tarsel_encoder_finish(self->encoder, &result);
  /* Bytes still held by stdio reach the disk here, so a full disk is caught while it can be
     reported. As flow is still OK at this point, call_failed posts it as an error. */
  if (status == TARSEL_OK && self->correction != NULL && fflush(self->correction) != 0) status = TARSEL_ERROR_WRITE;
  if (status != TARSEL_OK) {
    /* The returned flow is dropped because an event handler can only answer TRUE or FALSE. The
       caller sets failed from that. */
    call_failed(self, status, "finishing the stream");
    close_stream(self);
    return FALSE;
  }
  GST_INFO_OBJECT(self, "%" G_GUINT64_FORMAT " frames in %" G_GUINT64_FORMAT " bytes (correction %" G_GUINT64_FORMAT
                  ")", result.frames, result.output_bytes, result.correction_bytes);
  close_stream(self);
  return TRUE;
}

static gboolean sink_event(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstTarselEnc* self = GST_TARSEL_ENC(parent);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
      GstCaps* caps;
      gst_event_parse_caps(event, &caps);
      GstAudioInfo audio;
      gboolean ok = gst_audio_info_from_caps(&audio, caps);
      /* Identical caps sent again are accepted mid-stream. A different format is refused because
         the open encoder was given its format once, in open_stream. */
      if (ok && self->encoder != NULL && !gst_audio_info_is_equal(&audio, &self->audio)) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (NULL), ("the format cannot change within a stream"));
        ok = FALSE;
      }
      if (ok) {
        self->audio = audio;
        self->have_format = TRUE;
      }
      /* The parsed caps belong to the event, so it is released only after they have been read. */
      gst_event_unref(event);
      return ok;
    }
    case GST_EVENT_EOS: {
      /* After an error (posted already) no EOS goes on: a sink that got one
         would preroll and hold the streaming thread while the application
         shuts the pipeline down on the error. */
      if (!self->failed && finish_stream(self)) return gst_pad_push_event(self->srcpad, event);
      self->failed = TRUE;
      gst_event_unref(event);
      return FALSE;
    }
    case GST_EVENT_STREAM_START:
    case GST_EVENT_SEGMENT:
      /* The stream has its own, sent when it starts. */
      gst_event_unref(event);
      return TRUE;
    default:
      return gst_pad_event_default(pad, parent, event);
  }
}

/* ---- element ------------------------------------------------------------- */

static GstStateChangeReturn change_state(GstElement* element, GstStateChange transition) {
  GstTarselEnc* self = GST_TARSEL_ENC(element);
  /* Downstream has made this state change already (a bin changes its
     sinks first), so a sink knows whether its output can seek. Refused
     here, the pipeline never starts streaming: the refusal is its only
     error, and no data flow has to be stopped. */
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
    gboolean seekable;
    /* Only an explicit no fails the state change. An unanswered query passes, and open_stream then
       asks again. */
    if (ask_downstream_seekable(self, &seekable) && !seekable) {
      refuse_unseekable(self);
      return GST_STATE_CHANGE_FAILURE;
    }
  }
  GstStateChangeReturn ret = GST_ELEMENT_CLASS(gst_tarsel_enc_parent_class)->change_state(element, transition);
  /* The parent class deactivates the pads during this change, so by now the streaming thread has
     left sink_chain and the stream can be closed without a lock. A stream cut off before EOS is
     closed unfinished, its headers not rewritten. Clearing both flags lets the element be started
     again. */
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
    close_stream(self);
    self->have_format = FALSE;
    self->failed = FALSE;
  }
  return ret;
}

static void set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  GstTarselEnc* self = GST_TARSEL_ENC(object);
  /* Guards against open_stream copying the settings at the same moment. A value set after the
     stream has opened takes effect with the next one. */
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PROP_MODE:
      self->mode = g_value_get_enum(value);
      break;
    case PROP_JOINT_STEREO:
      self->joint_stereo = g_value_get_enum(value);
      break;
    case PROP_HYBRID:
      self->hybrid = g_value_get_int(value);
      break;
    case PROP_NOISE_SHAPING:
      self->noise_shaping = g_value_get_enum(value);
      break;
    case PROP_CORRECTION_LOCATION:
      /* g_value_dup_string returns NULL for a NULL string, which unsets the location. */
      g_free(self->correction_location);
      self->correction_location = g_value_dup_string(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
  GST_OBJECT_UNLOCK(self);
}

static void get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  GstTarselEnc* self = GST_TARSEL_ENC(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PROP_MODE:
      g_value_set_enum(value, self->mode);
      break;
    case PROP_JOINT_STEREO:
      g_value_set_enum(value, self->joint_stereo);
      break;
    case PROP_HYBRID:
      g_value_set_int(value, self->hybrid);
      break;
    case PROP_NOISE_SHAPING:
      g_value_set_enum(value, self->noise_shaping);
      break;
    case PROP_CORRECTION_LOCATION:
      /* The value takes its own copy while the lock is held, so a later set_property cannot free
         the string under the caller. */
      g_value_set_string(value, self->correction_location);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
  GST_OBJECT_UNLOCK(self);
}

static void finalize(GObject* object) {
  GstTarselEnc* self = GST_TARSEL_ENC(object);
  /* Covers an element dropped with a stream still open. The parent's finalize goes last, since the
     instance must not be touched after it. */
  close_stream(self);
  g_free(self->correction_location);
  G_OBJECT_CLASS(gst_tarsel_enc_parent_class)->finalize(object);
}

static void gst_tarsel_enc_class_init(GstTarselEncClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GST_DEBUG_CATEGORY_INIT(tarselenc_debug, "tarselenc", 0, "Tarsel encoder");
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  /* STATIC_STRINGS is right only while names and descriptions are literals. MUTABLE_READY
     documents that changes belong in READY or below; set_property itself does not enforce it. */
  const GParamFlags flags = G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY;
  g_object_class_install_property(object_class, PROP_MODE,
                                  g_param_spec_enum("mode", "Mode", "Speed against size (tarsel -ff, -f, default, -h)",
                                                    mode_get_type(), TARSEL_MODE_DEFAULT, flags));
  g_object_class_install_property(
      object_class, PROP_JOINT_STEREO,
      g_param_spec_enum("joint-stereo", "Joint stereo", "Joint stereo (tarsel -j0, -j1)", switch_get_type(),
                        SWITCH_AUTO, flags));
  g_object_class_install_property(
      object_class, PROP_HYBRID,
      g_param_spec_int("hybrid", "Hybrid",
                       "0: lossless; 4 to 23: a hybrid stream of that many bits per sample; 24 and above: of that "
                       "many kbit/s (tarsel -b)",
                       0, G_MAXINT, 0, flags));
  g_object_class_install_property(
      object_class, PROP_NOISE_SHAPING,
      g_param_spec_enum("noise-shaping", "Noise shaping",
                        "Hybrid: noise shaping (tarsel -s0, -s1; auto: on at 64000 Hz and above)", switch_get_type(),
                        SWITCH_AUTO, flags));
  g_object_class_install_property(
      object_class, PROP_CORRECTION_LOCATION,
      g_param_spec_string("correction-location", "Correction location",
                          "Hybrid: the file the correction stream is written to (tarsel -c); none when unset", NULL,
                          flags));
  element_class->change_state = change_state;
  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(element_class, "Tarsel encoder", "Codec/Encoder/Audio",
                                        "Encodes PCM into Tarsel lossless or hybrid streams (.tr, and the .trc "
                                        "correction file); needs a seekable output such as filesink",
                                        "The tarsel developers");
}

static void gst_tarsel_enc_init(GstTarselEnc* self) {
  self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
  /* The functions are set before the pad is added, so the pad is never visible without them. The
     element then owns both pads, and the pointers kept in self need no unref in finalize. */
  gst_pad_set_chain_function(self->sinkpad, sink_chain);
  gst_pad_set_event_function(self->sinkpad, sink_event);
  gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
  self->srcpad = gst_pad_new_from_static_template(&src_template, "src");
  gst_pad_use_fixed_caps(self->srcpad);
  gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
  /* GObject zero-fills the instance, so hybrid, the location, the encoder and the flags already
     start at 0 or NULL. These defaults are set by hand because the properties are not construct
     properties; the values must match those in class_init. */
  self->mode = TARSEL_MODE_DEFAULT;
  self->joint_stereo = SWITCH_AUTO;
  self->noise_shaping = SWITCH_AUTO;
}
