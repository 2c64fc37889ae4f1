/*
 * libtarsel: reading and writing .tr streams (and their .trc correction
 * streams) from C and C++.
 *
 * A .tr file holds one PCM source, lossless or hybrid. A hybrid stream is
 * lossy on its own; with its correction stream beside it the decoder
 * restores the source exactly. The stream stores the source's RIFF header
 * and whatever followed its audio unchanged, so that a caller can rebuild
 * the exact file, and a checksum of the samples, which the decoder tests
 * at the end of the stream.
 *
 * Conventions
 * - Every call returns a TarselStatus (or a plain value where it cannot
 *   fail); tarsel_status_text() names each status. Nothing is printed and
 *   no exception leaves the library.
 * - Handles are opaque. The library keeps no global state: separate
 *   handles may be used from separate threads at once; one handle is used
 *   by one thread at a time.
 * - Memory is allocated at open and in bounded amounts: a decoder takes
 *   about 120 KiB at open (bit-reader and sample buffers, and what it keeps
 *   of a stream without seek), plus the stored RIFF header and, at the end,
 *   the bytes after the audio (each kept up to 16 MiB), plus its seek
 *   snapshots as decoding passes them (at most TARSEL_SNAPSHOT_LIMIT of
 *   about 2.2 KiB each: at most 2.3 MiB); an encoder about 60 KiB.
 * - Bad input is a status, never a crash, a hang or a read out of bounds.
 *
 * Decoding (pull):
 *     TarselDecoder* dec;
 *     if (tarsel_decoder_open_path(&dec, "song.tr", 0) != TARSEL_OK) ...
 *     TarselInfo info;
 *     tarsel_decoder_info(dec, &info);
 *     int32_t buf[4096 * 2];
 *     size_t got;
 *     TarselStatus s;
 *     do s = tarsel_decoder_read(dec, buf, 4096, &got); while (s == TARSEL_OK && got != 0);
 *     tarsel_decoder_close(dec);
 * The last read, the one that reaches the end of the stream, carries the
 * checksum verdict: TARSEL_OK, or TARSEL_ERROR_DAMAGED for a stream whose
 * samples do not match it.
 *
 * Encoding (push): tarsel_encoder_open, then tarsel_encoder_set_format (a
 * PCM format, for which a canonical RIFF header is written) or
 * tarsel_encoder_set_riff_header (a source's own header, stored as it is),
 * tarsel_encoder_write as often as needed, tarsel_encoder_finish, and
 * tarsel_encoder_close. The stream header is rewritten at its place at the
 * end, so the output must be able to seek.
 */
#ifndef TARSEL_TARSEL_H
#define TARSEL_TARSEL_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define TARSEL_API
#else
#define TARSEL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- versions ---------------------------------------------------------- */

#define TARSEL_VERSION_MAJOR 0
#define TARSEL_VERSION_MINOR 1
#define TARSEL_VERSION_PATCH 0
#define TARSEL_VERSION_STRING "0.1.0"
/* major * 10000 + minor * 100 + patch */
#define TARSEL_VERSION_NUMBER (TARSEL_VERSION_MAJOR * 10000 + TARSEL_VERSION_MINOR * 100 + TARSEL_VERSION_PATCH)

/* The version of the library that is running (which may be newer than the
   header a program was built with). */
TARSEL_API const char* tarsel_version_string(void);
TARSEL_API int tarsel_version_number(void);

/* ---- status ------------------------------------------------------------ */

typedef enum TarselStatus {
  TARSEL_OK = 0,
  TARSEL_ERROR_ARGUMENT,        /* a null handle or pointer, or a value out of range */
  TARSEL_ERROR_STATE,           /* a call out of order (writing after finish, ...) */
  TARSEL_ERROR_NO_MEMORY,       /* an allocation failed */
  TARSEL_ERROR_OPEN,            /* a path could not be opened or created */
  TARSEL_ERROR_READ,            /* the input's read callback reported an error */
  TARSEL_ERROR_WRITE,           /* an output took fewer bytes than it was given */
  TARSEL_ERROR_SEEK,            /* a seek that the call needs is not possible */
  TARSEL_ERROR_NOT_VALID,       /* not a valid stream: no header, a malformed one, or a header
                                   that disagrees with its stored RIFF header */
  TARSEL_ERROR_NOT_COMPATIBLE,  /* a stream version or flags this library does not decode */
  TARSEL_ERROR_DAMAGED,         /* the coded audio ended early or failed its checksum */
  TARSEL_ERROR_TRAILING_DAMAGED,/* the audio is right, but the bytes after it have no whole marker */
  TARSEL_ERROR_UNSUPPORTED,     /* encoder: a PCM format or RIFF header the format cannot carry */
  TARSEL_ERROR_SAMPLES,         /* encoder: a sample outside its stated bits */
  TARSEL_ERROR_TOO_LONG         /* encoder: more frames than a stream holds, or than the stated
                                   RIFF header announces */
} TarselStatus;

/* A short English text for a status; never null. */
TARSEL_API const char* tarsel_status_text(TarselStatus status);

/* ---- caller-supplied I/O ------------------------------------------------ */

/* Byte I/O through callbacks, all sharing one user pointer. `read` is
   needed for decoding and `write` for encoding; the others are optional
   (null). Without `seek` a decoder reads the stream once from its first
   byte: seeking backwards is then refused, and the correction stream must
   be given. An encoder needs `seek` on its main output. */
typedef struct TarselIO {
  /* Up to n bytes into buf: the count read, 0 at the end, or -1 on error. */
  int64_t (*read)(void* user, void* buf, size_t n);
  /* n bytes from buf: the count written (fewer means failure), or -1. */
  int64_t (*write)(void* user, const void* buf, size_t n);
  /* To `offset` from the start: 0 on success, -1 on failure. */
  int (*seek)(void* user, int64_t offset);
  /* The current offset from the start, or -1. */
  int64_t (*tell)(void* user);
  /* The length of the whole stream, or -1. */
  int64_t (*length)(void* user);
} TarselIO;

/* ---- decoding ---------------------------------------------------------- */

typedef struct TarselDecoder TarselDecoder;

/* tarsel_decoder_open_path flags */
#define TARSEL_OPEN_NO_CORRECTION 1 /* do not look for the correction file beside the stream */

/* Each open reads and checks the stream header (and the stored RIFF header
   in front of it) and, for a hybrid stream that takes one, pairs the
   correction stream. On failure *decoder is null.
   - _io: the stream through `io`/`user`; the correction stream through
     `correction_io`/`correction_user`, or none when that is null.
   - _path: the file at `path`; unless TARSEL_OPEN_NO_CORRECTION, the
     correction file beside it (the name with its extension replaced by
     .trc, or .TRC when the name part has no lower-case letter) is used when
     it is there, is a regular file and is not empty; `correction_path`
     (null: none) names one explicitly instead.
   - _fd: open file descriptors, which stay the caller's (-1: no correction).
   - _memory: bytes that stay the caller's until the close (null: none). */
TARSEL_API TarselStatus tarsel_decoder_open_io(TarselDecoder** decoder, const TarselIO* io, void* user,
                                               const TarselIO* correction_io, void* correction_user);
TARSEL_API TarselStatus tarsel_decoder_open_path(TarselDecoder** decoder, const char* path,
                                                 const char* correction_path, int flags);
TARSEL_API TarselStatus tarsel_decoder_open_fd(TarselDecoder** decoder, int fd, int correction_fd);
TARSEL_API TarselStatus tarsel_decoder_open_memory(TarselDecoder** decoder, const void* data, size_t size,
                                                   const void* correction, size_t correction_size);
/* Frees everything the decoder holds; null is fine. */
TARSEL_API void tarsel_decoder_close(TarselDecoder* decoder);

typedef struct TarselInfo {
  int version;               /* 1, 2 or 3 */
  int channels;              /* 1 or 2 */
  int bits_per_sample;       /* as the stored RIFF header says (16 for a raw stream) */
  int bytes_per_sample;      /* 2 or 3: the width of the restored PCM */
  uint32_t sample_rate;      /* as stored; 44100 for a raw stream */
  uint64_t total_frames;     /* sample frames in the stream */
  int hybrid;                /* 1: a hybrid stream (lossy without its correction stream) */
  int correction_in_use;     /* 1: a correction stream is paired */
  int exact;                 /* 1: the samples read are the source's (lossless, or with correction) */
  int has_checksum;          /* 0 for versions 1 and 2, which carry none */
  int hybrid_bits;           /* hybrid target in 1/256 bit per frame (0: lossless) */
  double hybrid_kbps;        /* the same as kbit/s at the sample rate (0: lossless) */
  int raw;                   /* 1: made from raw PCM: no RIFF header is stored */
  size_t riff_header_size;   /* bytes of the stored RIFF header (0 for raw) */
} TarselInfo;

TARSEL_API TarselStatus tarsel_decoder_info(const TarselDecoder* decoder, TarselInfo* info);

/* The stored RIFF header: *data points into the decoder (valid until the
   close), *size bytes (0 for a raw stream). One longer than 16 MiB (a
   metadata chunk of that size) is not kept: TARSEL_ERROR_NO_MEMORY; the
   audio decodes all the same. */
TARSEL_API TarselStatus tarsel_decoder_riff_header(const TarselDecoder* decoder, const uint8_t** data,
                                                   size_t* size);

/* What followed the source's audio: for a RIFF stream the bytes after the
   marker, for a raw stream its 0 to 3 leftover bytes. Known once the last
   frame has been read; before that TARSEL_ERROR_STATE; after a damaged
   end the status of that end. *data points into the decoder (valid until
   the next call on it). More than 16 MiB of it is not kept:
   TARSEL_ERROR_NO_MEMORY. */
TARSEL_API TarselStatus tarsel_decoder_trailing(TarselDecoder* decoder, const uint8_t** data, size_t* size);

/* Reads up to `frames` frames from the current position: interleaved
   (left, right) 32-bit values at the stored width (16-bit samples as
   -32768..32767, 3-byte samples as 24-bit values), or packed little-endian
   bytes of the restored PCM (bytes_per_sample x channels a frame). *got is
   the count read; it is smaller than `frames` only at the end of the
   stream. The read that reaches the end returns the checksum verdict
   (TARSEL_ERROR_DAMAGED for a stream that fails it, after which the
   samples already read are not to be trusted) and the verdict on what
   followed the audio (TARSEL_ERROR_TRAILING_DAMAGED). */
TARSEL_API TarselStatus tarsel_decoder_read(TarselDecoder* decoder, int32_t* samples, size_t frames, size_t* got);
TARSEL_API TarselStatus tarsel_decoder_read_packed(TarselDecoder* decoder, void* bytes, size_t frames,
                                                   size_t* got);

/* Moves to `frame` (0 .. total_frames): the next read gives exactly the
   samples that a decode from the start gives there. The format has no seek
   table, so seeking decodes forward; the decoder keeps snapshots of its
   whole state every TARSEL_SNAPSHOT_INTERVAL frames passed (the interval
   doubles when the limit is reached), so a seek back to a place already
   passed, or forward by a short distance, is cheap. A seek backwards needs
   the input's seek callback (within the last 32 KiB read it is served
   without). The snapshots hold the running checksum, so the read that
   reaches the end gives the stream's verdict after any seeks too. */
#define TARSEL_SNAPSHOT_INTERVAL 65536
#define TARSEL_SNAPSHOT_LIMIT 1024
TARSEL_API TarselStatus tarsel_decoder_seek(TarselDecoder* decoder, uint64_t frame);
/* The frame the next read starts at. */
TARSEL_API uint64_t tarsel_decoder_position(const TarselDecoder* decoder);

/* ---- encoding ---------------------------------------------------------- */

typedef struct TarselEncoder TarselEncoder;

typedef enum TarselMode {
  TARSEL_MODE_VERY_FAST = 0,
  TARSEL_MODE_FAST = 1,
  TARSEL_MODE_DEFAULT = 2,
  TARSEL_MODE_HIGH = 3
} TarselMode;

typedef struct TarselEncoderSettings {
  TarselMode mode;     /* default TARSEL_MODE_DEFAULT */
  int joint_stereo;    /* -1: the mode's own choice (default), 0 off, 1 on */
  int hybrid;          /* 0: lossless (default); 4 to 23: bits per sample; 24 and above: kbit/s */
  int correction;      /* hybrid: 1 writes the correction stream (needs its output); default 0 */
  int noise_shaping;   /* hybrid: -1 automatic (on at 64000 Hz and above, default), 0 off, 1 on */
  int measure_noise;   /* hybrid: 1 computes the noise figures of the result; default 0 */
} TarselEncoderSettings;

/* The defaults documented above. */
TARSEL_API void tarsel_encoder_default_settings(TarselEncoderSettings* settings);

/* `output` must have write and seek; `correction` (write only) is needed
   when settings->correction is set, else it may be null. */
TARSEL_API TarselStatus tarsel_encoder_open(TarselEncoder** encoder, const TarselEncoderSettings* settings,
                                            const TarselIO* output, void* output_user,
                                            const TarselIO* correction, void* correction_user);
TARSEL_API void tarsel_encoder_close(TarselEncoder* encoder);

typedef struct TarselPcmFormat {
  int channels;         /* 1 or 2 */
  int bits_per_sample;  /* 16 to 24 */
  uint32_t sample_rate;
} TarselPcmFormat;

/* The frame count when it is not known at the start. */
#define TARSEL_UNKNOWN_FRAMES UINT64_MAX

/* One of the two, once, before any samples:
   - a PCM format: the library writes a canonical RIFF header for it (the
     "fmt " chunk of integer PCM and a "data" chunk whose length is set at
     the end), so that the stream restores to a normal .wav file;
   - the bytes of a source's RIFF header as read from it (the preamble,
     every chunk before "data" and the "data" chunk header): checked as the
     compressor checks a source and stored unchanged; the frames to come are
     then those its "data" length announces, or fewer.
   `total_frames` may be TARSEL_UNKNOWN_FRAMES. */
TARSEL_API TarselStatus tarsel_encoder_set_format(TarselEncoder* encoder, const TarselPcmFormat* format,
                                                  uint64_t total_frames);
TARSEL_API TarselStatus tarsel_encoder_set_riff_header(TarselEncoder* encoder, const void* bytes, size_t size,
                                                       uint64_t total_frames);

/* Frames as interleaved 32-bit values at the stated width (16 bits:
   -32768..32767; 17 to 24 bits: the value as a 24-bit sample, whose bits
   below the stated depth must be 0), or as packed little-endian PCM (2
   bytes a sample for 16 bits, else 3). */
TARSEL_API TarselStatus tarsel_encoder_write(TarselEncoder* encoder, const int32_t* samples, size_t frames);
TARSEL_API TarselStatus tarsel_encoder_write_packed(TarselEncoder* encoder, const void* bytes, size_t frames);

/* Bytes that followed the audio in the source, stored behind the audio and
   restored after it; any number of calls before the finish. */
TARSEL_API TarselStatus tarsel_encoder_write_trailing(TarselEncoder* encoder, const void* bytes, size_t size);

typedef struct TarselEncodeResult {
  uint64_t frames;            /* frames coded */
  uint32_t crc;               /* checksum of what the main stream alone restores */
  uint32_t source_crc;        /* checksum of the source samples (hybrid streams; 0 otherwise) */
  uint64_t output_bytes;      /* the .tr stream, RIFF header included */
  uint64_t correction_bytes;  /* the correction stream (0: none, or nothing to correct) */
  int lossy;                  /* 1: without the correction stream the restore differs */
  double noise_average_db;    /* with measure_noise in a hybrid stream; else 0 */
  double noise_peak_db;
} TarselEncodeResult;

/* Ends the stream: codes what is pending, writes the trailing data, and
   rewrites the stream header (and a canonical RIFF header's lengths) at
   their places. `result` may be null. */
TARSEL_API TarselStatus tarsel_encoder_finish(TarselEncoder* encoder, TarselEncodeResult* result);

#ifdef __cplusplus
}
#endif

#endif
