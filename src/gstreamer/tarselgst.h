/* The plugin's two elements, registered by plugin.c. */
#ifndef TARSEL_GST_H
#define TARSEL_GST_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_TARSEL_DEC (gst_tarsel_dec_get_type())
G_DECLARE_FINAL_TYPE(GstTarselDec, gst_tarsel_dec, GST, TARSEL_DEC, GstElement)

#define GST_TYPE_TARSEL_ENC (gst_tarsel_enc_get_type())
G_DECLARE_FINAL_TYPE(GstTarselEnc, gst_tarsel_enc, GST, TARSEL_ENC, GstElement)

GST_ELEMENT_REGISTER_DECLARE(tarseldec);
GST_ELEMENT_REGISTER_DECLARE(tarselenc);

/* The tag with the stream's bits per sample (20 for a 20-bit source, whose
   samples come out as S24LE). */
#define TARSEL_TAG_BITS_PER_SAMPLE "bits-per-sample"

G_END_DECLS

#endif
