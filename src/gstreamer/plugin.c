/* The tarsel plugin: a type finder for .tr streams and the two elements. */
#include <string.h>

#include "tarselgst.h"

/* A stream header ("trsl" and a version of 1 to 3) at the start of a raw
   stream, or behind the stored RIFF/WAVE header of a stream made from a
   .wav file: the chunks are walked up to "data", whose header the stream
   header follows. Such a file begins as a WAV file does, so this finder
   ranks above the WAV one and is sure when it finds the header. */
#define MAX_RIFF_CHUNKS 64

static guint32 load_le32(const guint8* p) {
  return (guint32)p[0] | (guint32)p[1] << 8 | (guint32)p[2] << 16 | (guint32)p[3] << 24;
}

static void tarsel_type_find(GstTypeFind* tf, gpointer caps) {
  const guint8* data = gst_type_find_peek(tf, 0, 12);
  if (data == NULL) return;
  guint64 offset = 0;
  if (memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "WAVE", 4) == 0) {
    offset = 12;
    int chunk = 0;
    for (;; chunk++) {
      if (chunk == MAX_RIFF_CHUNKS) return;
      const guint8* header = gst_type_find_peek(tf, offset, 8);
      if (header == NULL) return;
      offset += 8;
      if (memcmp(header, "data", 4) == 0) break;
      /* A body and the pad byte of an odd length. */
      offset += ((guint64)load_le32(header + 4) + 1) & ~(guint64)1;
    }
  }
  const guint8* stream = gst_type_find_peek(tf, offset, 10);
  if (stream == NULL || memcmp(stream, "trsl", 4) != 0) return;
  int version = stream[8] | stream[9] << 8;
  if (version >= 1 && version <= 3) gst_type_find_suggest(tf, GST_TYPE_FIND_MAXIMUM, (GstCaps*)caps);
}

static gboolean plugin_init(GstPlugin* plugin) {
  gst_tag_register(TARSEL_TAG_BITS_PER_SAMPLE, GST_TAG_FLAG_META, G_TYPE_UINT, "bits per sample",
                   "bits per sample of the source", gst_tag_merge_use_first);
  GstCaps* caps = gst_caps_new_empty_simple("audio/x-tarsel");
  gboolean ok = gst_type_find_register(plugin, "audio/x-tarsel", GST_RANK_PRIMARY + 10, tarsel_type_find, "tr",
                                       caps, caps, (GDestroyNotify)gst_caps_unref);
  ok &= GST_ELEMENT_REGISTER(tarseldec, plugin);
  ok &= GST_ELEMENT_REGISTER(tarselenc, plugin);
  return ok;
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tarsel, "Tarsel lossless and hybrid audio (.tr files)",
                  plugin_init, VERSION, "unknown", PACKAGE, "tarsel")
