// The library's decoder: a stream read in pieces as a player asks for them,
// with seeking, on the decompressor's silent core (the header check, the
// block pipeline and its bit readers).
//
// Seeking. The format has no seek table and every frame's state depends on
// all frames before it, so a seek decodes forward from a known state. The
// decoder keeps snapshots of its whole state (the coding context, which
// holds the predictors, the word coders and the running checksum, and for
// each bit reader the offset of the next byte it loads and the bits it
// holds) at every multiple of its interval that decoding passes, and at
// frame 0. A seek restores the last snapshot at or before its target
// (unless the current state is closer) and decodes forward from there, so
// the samples after a seek are exactly those of a decode from the start,
// and so is the checksum kept: a read that reaches the end after any seeks
// still gives the stream's verdict. At most TARSEL_SNAPSHOT_LIMIT snapshots
// are kept; when they would be more, the interval doubles and every other
// one goes.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "coding/block_pipeline.h"
#include "coding/sample_format.h"
#include "common/file_rules.h"
#include "decompressor/locate_header.h"
#include "decompressor/restore_steps.h"
#include "format/riff_chunks.h"
#include "library/decoder_internal.h"
#include "library/library_io.h"
#include "tarsel/tarsel.h"

namespace {

using tarsel_library::FileIo;
using tarsel_library::IoChannel;
using tarsel_library::MemoryIo;

// A stored RIFF header or trailing data beyond this is not kept in memory.
constexpr size_t KEPT_BYTES_LIMIT = size_t(16) << 20;
// Bytes after the marker are read in pieces of this size.
constexpr size_t PIECE = 16384;

// Where a bit reader stands between two blocks: the stream offset of the
// next byte it loads and the bits it holds (fewer than 16), or past the end
// of its stream.
struct ReaderMark {
  uint64_t next_byte = 0;
  uint32_t bits = 0;
  uint32_t bits_held = 0;
  bool fill = false;
};

struct Snapshot {
  uint64_t frame;
  StreamContext ctx;
  ReaderMark main, correction;
};

ReaderMark mark_of(const BitBuffer& bb, const IoChannel& channel) {
  ReaderMark m;
  m.bits = bb.bits;
  m.bits_held = bb.bits_held;
  m.fill = bb.fill;
  // The channel stands after the bytes of the last refill; the reader has
  // loaded them up to `cursor`.
  m.next_byte = bb.fill ? channel.offset() : channel.offset() - uint64_t(bb.end - (bb.cursor + 1));
  return m;
}

enum class Phase { decoding, ended, failed };

}  // namespace

struct TarselDecoder {
  IoChannel main;
  IoChannel correction;
  FileIo main_file, correction_file;
  MemoryIo main_memory, correction_memory;

  LocatedHeader located{};
  WaveFormat format{};
  bool with_correction = false;
  std::vector<uint8_t> riff;
  bool riff_kept = false;
  uint64_t audio_start = 0;

  std::unique_ptr<StreamContext> ctx;
  bool readers_open = false;
  uint64_t position = 0;
  Phase phase = Phase::decoding;
  TarselStatus verdict = TARSEL_OK;  // of the end, or of the failure
  std::vector<uint8_t> trailing;
  bool trailing_kept = false;

  std::vector<Snapshot> snapshots;
  uint64_t interval = TARSEL_SNAPSHOT_INTERVAL;
  std::unique_ptr<uint8_t[]> pcm;
  uint32_t frame_bytes = 0;
  uint32_t block_frames = 0;

  const StreamHeader& header() const { return located.header; }
  uint64_t total() const { return located.header.total_samples; }
};

namespace {

TarselStatus header_status(HeaderCheck check) {
  switch (check) {
    case HeaderCheck::ok:
      return TARSEL_OK;
    case HeaderCheck::not_valid:
      return TARSEL_ERROR_NOT_VALID;
    case HeaderCheck::not_compatible:
      return TARSEL_ERROR_NOT_COMPATIBLE;
  }
  return TARSEL_ERROR_NOT_VALID;
}

// The sample rate and format of the stored RIFF header, walked once more
// from its kept bytes.
void read_stored_format(TarselDecoder& d) {
  if (!d.riff_kept || d.riff.empty()) return;
  MemoryIo bytes{d.riff.data(), d.riff.size(), 0};
  IoChannel channel(MemoryIo::io(), &bytes);
  RiffReader reader = riff_reader(channel.channel());
  if (read_riff_preamble(reader) != RiffPreamble::riff_wave) return;
  RiffWalk walk{};
  if (walk_riff_chunks(reader, walk) == RiffStatus::ok && walk.fmt_seen) d.format = walk.format;
}

bool open_readers(TarselDecoder& d) {
  StreamContext& ctx = *d.ctx;
  if (bit_reader_open(ctx.main, d.main.channel()) != 0) return false;
  if (d.with_correction && bit_reader_open(ctx.correction, d.correction.channel()) != 0) return false;
  d.readers_open = true;
  return true;
}

void close_readers(TarselDecoder& d) {
  if (!d.readers_open) return;
  if (d.with_correction) bit_reader_close(d.ctx->correction);
  bit_reader_close(d.ctx->main);
  d.readers_open = false;
}

void take_snapshot(TarselDecoder& d) {
  if (!d.snapshots.empty() && d.snapshots.back().frame >= d.position) return;
  Snapshot s;
  s.frame = d.position;
  s.ctx = *d.ctx;
  s.main = mark_of(d.ctx->main, d.main);
  if (d.with_correction) s.correction = mark_of(d.ctx->correction, d.correction);
  d.snapshots.push_back(s);
  if (d.snapshots.size() > TARSEL_SNAPSHOT_LIMIT) {
    d.interval *= 2;
    std::vector<Snapshot> kept;
    kept.reserve(TARSEL_SNAPSHOT_LIMIT);
    for (const Snapshot& k : d.snapshots)
      if (k.frame % d.interval == 0) kept.push_back(k);
    d.snapshots.swap(kept);
  }
}

bool reopen_reader(BitBuffer& bb, IoChannel& channel, const ReaderMark& m) {
  if (!channel.move_to(m.next_byte)) return false;
  if (bit_reader_open(bb, channel.channel()) != 0) return false;
  bb.bits = m.bits;
  bb.bits_held = m.bits_held;
  return true;
}

TarselStatus restore_snapshot(TarselDecoder& d, const Snapshot& s) {
  close_readers(d);
  StreamContext& ctx = *d.ctx;
  const BitBuffer main = ctx.main, correction = ctx.correction;
  ctx = s.ctx;
  ctx.main = main;
  ctx.correction = correction;
  ctx.header = &d.located.header;
  if (!reopen_reader(ctx.main, d.main, s.main) ||
      (d.with_correction && !reopen_reader(ctx.correction, d.correction, s.correction))) {
    d.phase = Phase::failed;
    d.verdict = d.main.can_seek() ? TARSEL_ERROR_READ : TARSEL_ERROR_SEEK;
    return d.verdict;
  }
  d.readers_open = true;
  d.position = s.frame;
  d.phase = Phase::decoding;
  d.verdict = TARSEL_OK;
  d.trailing.clear();
  d.trailing_kept = false;
  return TARSEL_OK;
}

// What followed the audio of a version 3 stream: a raw stream's leftover
// bytes, or the bytes after the marker; other bytes there are damage.
TarselStatus read_trailing(TarselDecoder& d) {
  const StreamHeader& h = d.header();
  d.trailing.clear();
  d.trailing_kept = true;
  if (h.version != 3) return TARSEL_OK;
  if (h.flags & FLAG_RAW) {
    d.trailing.assign(h.extra_bytes, h.extra_bytes + h.extra_count);
    return TARSEL_OK;
  }
  uint8_t marker[16];
  const size_t got = d.main.read(marker, sizeof marker);
  if (got == 0) return d.main.failed() ? TARSEL_ERROR_READ : TARSEL_OK;
  if (got < sizeof marker || std::any_of(marker, marker + sizeof marker, [](uint8_t b) { return b != 0xFF; }))
    return TARSEL_ERROR_TRAILING_DAMAGED;
  uint8_t piece[PIECE];
  for (;;) {
    const size_t n = d.main.read(piece, sizeof piece);
    if (d.trailing_kept && d.trailing.size() + n <= KEPT_BYTES_LIMIT) {
      d.trailing.insert(d.trailing.end(), piece, piece + n);
    } else {
      d.trailing_kept = false;
      std::vector<uint8_t>().swap(d.trailing);
    }
    if (n < sizeof piece) break;
  }
  return d.main.failed() ? TARSEL_ERROR_READ : TARSEL_OK;
}

// Every frame decoded: the checksum test, then what followed the audio.
void finish_stream(TarselDecoder& d) {
  const StreamHeader& h = d.header();
  TarselStatus status = TARSEL_OK;
  // A stream of no frames has nothing to test, as in the programs.
  if (h.version == 3 && h.total_samples != 0) {
    const uint32_t expected = d.with_correction ? h.source_crc : h.crc;
    if (unpack_checksum(*d.ctx) != expected) status = TARSEL_ERROR_DAMAGED;
  }
  close_readers(d);
  if (status == TARSEL_OK) status = read_trailing(d);
  d.phase = Phase::ended;
  d.verdict = status;
}

void to_values(const TarselDecoder& d, const uint8_t* pcm, uint32_t frames, int32_t* out) {
  const size_t count = size_t(frames) * stream_channels(d.header());
  if (d.header().flags & FLAG_3_BYTES) {
    for (size_t i = 0; i < count; ++i, pcm += 3)
      out[i] = int32_t((uint32_t(pcm[0]) << 8 | uint32_t(pcm[1]) << 16 | uint32_t(pcm[2]) << 24)) >> 8;
  } else {
    for (size_t i = 0; i < count; ++i, pcm += 2) out[i] = int16_t(uint16_t(pcm[0] | pcm[1] << 8));
  }
}

// Decodes up to `frames` frames into `values` or `bytes` (both null: the
// frames are passed over), taking snapshots on the way.
TarselStatus decode(TarselDecoder& d, int32_t* values, uint8_t* bytes, uint64_t frames, uint64_t& done) {
  done = 0;
  if (d.phase == Phase::failed) return d.verdict;
  const uint32_t channels = stream_channels(d.header());
  while (d.phase == Phase::decoding && done < frames) {
    if (d.position == d.total()) {
      finish_stream(d);
      break;
    }
    uint64_t want = std::min<uint64_t>({frames - done, d.block_frames, d.total() - d.position,
                                        d.interval - d.position % d.interval});
    uint8_t* into = bytes != nullptr ? bytes + done * d.frame_bytes : d.pcm.get();
    const uint32_t got = unpack_samples(*d.ctx, into, uint32_t(want));
    if (values != nullptr) to_values(d, into, got, values + done * channels);
    d.position += got;
    done += got;
    if (got < want) {
      close_readers(d);
      d.phase = Phase::failed;
      d.verdict = TARSEL_ERROR_DAMAGED;
      break;
    }
    if (d.position % d.interval == 0) take_snapshot(d);
  }
  if (d.phase == Phase::decoding && d.position == d.total()) finish_stream(d);
  return d.phase == Phase::decoding ? TARSEL_OK : d.verdict;
}

// ---- opening

// A correction file beside `path` as untarsel takes one: a regular file
// that is not the stream itself and not empty (the compressor never keeps
// an empty one). Opened without waiting, so that a FIFO of that name
// cannot stall the open.
bool open_correction_beside(TarselDecoder& d, const std::string& path) {
  const std::string name = correction_name(path);
  int fd;
  do fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st, main_st;
  const bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
                      ::fstat(d.main_file.fd, &main_st) == 0 &&
                      !(st.st_dev == main_st.st_dev && st.st_ino == main_st.st_ino);
  if (!usable) {
    ::close(fd);
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  d.correction_file.fd = fd;
  d.correction_file.owned = true;
  d.correction.attach(FileIo::io(), &d.correction_file);
  return true;
}

enum class CorrectionSource { given, beside_path, none };

// Reads and checks the header, pairs the correction stream, and makes the
// decoder ready at frame 0.
TarselStatus start(TarselDecoder& d, CorrectionSource source, const std::string& path) {
  if (!d.main.can_read()) return TARSEL_ERROR_ARGUMENT;
  d.main.start_recording(KEPT_BYTES_LIMIT);
  CompressedInput input;
  input.channel = d.main.channel();
  const HeaderCheck check = read_stream_header(input, d.located);
  d.main.stop_recording();
  if (check != HeaderCheck::ok) return d.main.failed() ? TARSEL_ERROR_READ : header_status(check);
  d.riff_kept = d.main.recorded(d.riff);
  if (d.riff_kept) d.riff.resize(size_t(std::min<uint64_t>(d.riff.size(), d.located.riff_length)));
  read_stored_format(d);

  StreamHeader& h = d.located.header;
  if (takes_correction(h)) {
    if (source == CorrectionSource::beside_path) {
      d.with_correction = open_correction_beside(d, path);
    } else if (source == CorrectionSource::given && d.correction.attached()) {
      // An empty correction stream cannot be this stream's.
      d.with_correction = d.correction.can_read() && d.correction.length() != 0;
    }
  }
  const HeaderCheck accepted = accept_stream(h);
  if (accepted != HeaderCheck::ok) return header_status(accepted);

  d.audio_start = d.located.riff_length + stored_header_size(h.version);
  if (!d.main.move_to(d.audio_start)) return TARSEL_ERROR_SEEK;
  d.frame_bytes = stream_channels(h) * stream_sample_bytes(h);
  d.block_frames = uint32_t(FILE_BUFFER_SIZE) / d.frame_bytes;
  d.pcm.reset(new uint8_t[FILE_BUFFER_SIZE]);
  d.ctx = std::make_unique<StreamContext>();
  StreamContext& ctx = *d.ctx;
  ctx.header = &h;
  ctx.main.size = BIT_BUFFER_SIZE;
  ctx.correction.size = BIT_BUFFER_SIZE;
  unpack_init(ctx, d.with_correction);
  if (!open_readers(d)) return TARSEL_ERROR_NO_MEMORY;
  d.snapshots.reserve(64);
  take_snapshot(d);
  if (d.total() == 0) finish_stream(d);
  return TARSEL_OK;
}

// Runs `start` on a new decoder that `prepare` has given its I/O; a
// failure frees it.
template <typename Prepare>
TarselStatus open_with(TarselDecoder** out, CorrectionSource source, const std::string& path, Prepare prepare) {
  if (out == nullptr) return TARSEL_ERROR_ARGUMENT;
  *out = nullptr;
  try {
    auto d = std::make_unique<TarselDecoder>();
    TarselStatus status = prepare(*d);
    if (status == TARSEL_OK) status = start(*d, source, path);
    if (status != TARSEL_OK) return status;
    *out = d.release();
    return TARSEL_OK;
  } catch (const std::bad_alloc&) {
    return TARSEL_ERROR_NO_MEMORY;
  } catch (...) {
    return TARSEL_ERROR_NO_MEMORY;
  }
}

template <typename Call>
TarselStatus guarded(Call call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return TARSEL_ERROR_NO_MEMORY;
  } catch (...) {
    return TARSEL_ERROR_NO_MEMORY;
  }
}

}  // namespace

extern "C" {

TarselStatus tarsel_decoder_open_io(TarselDecoder** decoder, const TarselIO* io, void* user,
                                    const TarselIO* correction_io, void* correction_user) {
  if (io == nullptr) {
    if (decoder != nullptr) *decoder = nullptr;
    return TARSEL_ERROR_ARGUMENT;
  }
  return open_with(decoder, CorrectionSource::given, std::string(), [&](TarselDecoder& d) {
    d.main.attach(*io, user);
    if (correction_io != nullptr) d.correction.attach(*correction_io, correction_user);
    return TARSEL_OK;
  });
}

TarselStatus tarsel_decoder_open_path(TarselDecoder** decoder, const char* path, const char* correction_path,
                                      int flags) {
  if (path == nullptr) {
    if (decoder != nullptr) *decoder = nullptr;
    return TARSEL_ERROR_ARGUMENT;
  }
  const bool beside = correction_path == nullptr && !(flags & TARSEL_OPEN_NO_CORRECTION);
  return open_with(decoder, beside ? CorrectionSource::beside_path : CorrectionSource::given, path,
                   [&](TarselDecoder& d) {
                     if (!d.main_file.open_read(path)) return TARSEL_ERROR_OPEN;
                     d.main.attach(FileIo::io(), &d.main_file);
                     if (correction_path != nullptr && !(flags & TARSEL_OPEN_NO_CORRECTION)) {
                       if (!d.correction_file.open_read(correction_path)) return TARSEL_ERROR_OPEN;
                       d.correction.attach(FileIo::io(), &d.correction_file);
                     }
                     return TARSEL_OK;
                   });
}

TarselStatus tarsel_decoder_open_fd(TarselDecoder** decoder, int fd, int correction_fd) {
  if (fd < 0) {
    if (decoder != nullptr) *decoder = nullptr;
    return TARSEL_ERROR_ARGUMENT;
  }
  return open_with(decoder, CorrectionSource::given, std::string(), [&](TarselDecoder& d) {
    d.main_file.fd = fd;
    d.main.attach(FileIo::io(), &d.main_file);
    // A descriptor that cannot seek (a pipe) is read once from where it stands.
    if (::lseek(fd, 0, SEEK_CUR) < 0) {
      TarselIO io = FileIo::io();
      io.seek = nullptr;
      io.length = nullptr;
      d.main.attach(io, &d.main_file);
    }
    if (correction_fd >= 0) {
      d.correction_file.fd = correction_fd;
      d.correction.attach(FileIo::io(), &d.correction_file);
    }
    return TARSEL_OK;
  });
}

TarselStatus tarsel_decoder_open_memory(TarselDecoder** decoder, const void* data, size_t size,
                                        const void* correction, size_t correction_size) {
  if (data == nullptr && size != 0) {
    if (decoder != nullptr) *decoder = nullptr;
    return TARSEL_ERROR_ARGUMENT;
  }
  return open_with(decoder, CorrectionSource::given, std::string(), [&](TarselDecoder& d) {
    d.main_memory = MemoryIo{static_cast<const uint8_t*>(data), size, 0};
    d.main.attach(MemoryIo::io(), &d.main_memory);
    if (correction != nullptr) {
      d.correction_memory = MemoryIo{static_cast<const uint8_t*>(correction), correction_size, 0};
      d.correction.attach(MemoryIo::io(), &d.correction_memory);
    }
    return TARSEL_OK;
  });
}

void tarsel_decoder_close(TarselDecoder* decoder) {
  if (decoder == nullptr) return;
  close_readers(*decoder);
  delete decoder;
}

TarselStatus tarsel_decoder_info(const TarselDecoder* decoder, TarselInfo* info) {
  if (decoder == nullptr || info == nullptr) return TARSEL_ERROR_ARGUMENT;
  const TarselDecoder& d = *decoder;
  const StreamHeader& h = d.header();
  const bool raw = h.version == 3 && (h.flags & FLAG_RAW);
  std::memset(info, 0, sizeof *info);
  info->version = h.version;
  info->channels = int(stream_channels(h));
  info->bytes_per_sample = int(stream_sample_bytes(h));
  info->bits_per_sample = raw ? 16 : int(d.located.stored.bits);
  info->sample_rate = raw ? 44100 : d.format.sample_rate;
  info->total_frames = d.total();
  info->hybrid = h.hybrid_bits != 0;
  info->correction_in_use = d.with_correction;
  info->has_checksum = h.version == 3;
  info->exact = !info->hybrid || d.with_correction || (h.version == 3 && h.crc == h.source_crc);
  info->hybrid_bits = h.hybrid_bits;
  // Only the current hybrid code takes its rate from hybrid_bits; older
  // hybrid forms keep a number of bits of each word there.
  if (h.hybrid_bits != 0 && h.version == 3 && (h.flags & FLAG_NEW_CODING))
    info->hybrid_kbps = double(h.hybrid_bits) / 256.0 * double(info->sample_rate) / 1000.0;
  info->raw = raw;
  info->riff_header_size = size_t(d.located.riff_length);
  return TARSEL_OK;
}

TarselStatus tarsel_decoder_riff_header(const TarselDecoder* decoder, const uint8_t** data, size_t* size) {
  if (decoder == nullptr || data == nullptr || size == nullptr) return TARSEL_ERROR_ARGUMENT;
  if (!decoder->riff_kept) return TARSEL_ERROR_NO_MEMORY;
  *data = decoder->riff.data();
  *size = decoder->riff.size();
  return TARSEL_OK;
}

TarselStatus tarsel_decoder_trailing(TarselDecoder* decoder, const uint8_t** data, size_t* size) {
  if (decoder == nullptr || data == nullptr || size == nullptr) return TARSEL_ERROR_ARGUMENT;
  if (decoder->phase != Phase::ended) return TARSEL_ERROR_STATE;
  if (decoder->verdict != TARSEL_OK) return decoder->verdict;
  if (!decoder->trailing_kept) return TARSEL_ERROR_NO_MEMORY;
  *data = decoder->trailing.data();
  *size = decoder->trailing.size();
  return TARSEL_OK;
}

TarselStatus tarsel_decoder_read(TarselDecoder* decoder, int32_t* samples, size_t frames, size_t* got) {
  if (got != nullptr) *got = 0;
  if (decoder == nullptr || got == nullptr || (samples == nullptr && frames != 0)) return TARSEL_ERROR_ARGUMENT;
  return guarded([&] {
    uint64_t done = 0;
    const TarselStatus status = decode(*decoder, samples, nullptr, frames, done);
    *got = size_t(done);
    return status;
  });
}

TarselStatus tarsel_decoder_read_packed(TarselDecoder* decoder, void* bytes, size_t frames, size_t* got) {
  if (got != nullptr) *got = 0;
  if (decoder == nullptr || got == nullptr || (bytes == nullptr && frames != 0)) return TARSEL_ERROR_ARGUMENT;
  return guarded([&] {
    uint64_t done = 0;
    const TarselStatus status = decode(*decoder, nullptr, static_cast<uint8_t*>(bytes), frames, done);
    *got = size_t(done);
    return status;
  });
}

TarselStatus tarsel_decoder_seek(TarselDecoder* decoder, uint64_t frame) {
  if (decoder == nullptr) return TARSEL_ERROR_ARGUMENT;
  TarselDecoder& d = *decoder;
  if (frame > d.total()) return TARSEL_ERROR_ARGUMENT;
  return guarded([&] {
    // The last snapshot at or before the target, unless the decoder stands
    // closer to it already.
    auto after = std::upper_bound(d.snapshots.begin(), d.snapshots.end(), frame,
                                  [](uint64_t f, const Snapshot& s) { return f < s.frame; });
    const Snapshot& best = *(after - 1);
    const bool closer_now = d.phase != Phase::failed && d.position <= frame && d.position >= best.frame;
    if (!closer_now) {
      const TarselStatus restored = restore_snapshot(d, best);
      if (restored != TARSEL_OK) return restored;
    }
    if (d.position == frame) return TARSEL_OK;
    uint64_t done = 0;
    const TarselStatus status = decode(d, nullptr, nullptr, frame - d.position, done);
    // The end of the stream reached on the way is no failure of the seek.
    return d.phase == Phase::failed ? status : TARSEL_OK;
  });
}

uint64_t tarsel_decoder_position(const TarselDecoder* decoder) {
  return decoder == nullptr ? 0 : decoder->position;
}

}  // extern "C"

void tarsel_decoder_set_snapshot_interval(TarselDecoder* decoder, uint64_t interval) {
  if (decoder != nullptr && interval != 0 && decoder->position == 0) decoder->interval = interval;
}

size_t tarsel_decoder_snapshot_count(const TarselDecoder* decoder) {
  return decoder == nullptr ? 0 : decoder->snapshots.size();
}
