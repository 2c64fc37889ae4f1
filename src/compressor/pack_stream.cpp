#include "compressor/pack_stream.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "coding/block_pipeline.h"
#include "coding/sample_format.h"
#include "common/file_rules.h"

// The coding context and its bit writers, which are closed (and so flushed)
// on every way out, the main writer first.
struct PackEncoderState {
  StreamContext ctx{};
  bool with_correction = false;
  bool open = false;  // the writers are open and not yet closed
  uint64_t frames = 0;
  uint64_t frame_limit = MAX_STREAM_FRAMES;

  ~PackEncoderState() { close(); }
  void close() {
    if (!open) return;
    open = false;
    bit_writer_close(ctx.main);
    if (with_correction) bit_writer_close(ctx.correction);
  }
  bool failed() const {
    return bit_buffer_error(ctx.main) || (with_correction && bit_buffer_error(ctx.correction));
  }
};

PackEncoder::PackEncoder() = default;
PackEncoder::~PackEncoder() = default;

PackVerdict PackEncoder::begin(StreamHeader& header, const ByteChannel& main, const ByteChannel* correction,
                               bool measure_noise, uint64_t frame_limit) {
  state_.reset(new (std::nothrow) PackEncoderState);
  if (state_ == nullptr) return PackVerdict::internal_error;
  PackEncoderState& s = *state_;
  StreamContext& ctx = s.ctx;
  ctx.header = &header;
  ctx.main.size = BIT_BUFFER_SIZE;
  ctx.correction.size = BIT_BUFFER_SIZE;
  pack_init(ctx, PackChoices{correction != nullptr, measure_noise});
  s.frame_limit = frame_limit;
  s.with_correction = ctx.plan.correction;
  // Both are closed on the way out, whichever of them opened.
  s.open = true;
  bool ready = bit_writer_open(ctx.main, main) == 0;
  if (s.with_correction && bit_writer_open(ctx.correction, *correction) != 0) ready = false;
  return ready ? PackVerdict::done : PackVerdict::internal_error;
}

PackVerdict PackEncoder::code(const uint8_t* pcm, uint32_t frames) {
  PackEncoderState& s = *state_;
  if (!s.open) return PackVerdict::internal_error;
  if (s.frames + frames > s.frame_limit) return PackVerdict::too_many_frames;
  // Samples that keep only their bits from `shift` up must have nothing
  // below it.
  if (drops_set_bits(pcm, frames)) return PackVerdict::bits_below_depth;
  s.frames += frames;
  pack_samples(s.ctx, pcm, frames);
  return bit_buffer_error(s.ctx.main) ? PackVerdict::write_failed : PackVerdict::done;
}

PackVerdict PackEncoder::finish() {
  PackEncoderState& s = *state_;
  if (!s.open) return PackVerdict::internal_error;
  pack_finish(s.ctx);
  s.close();
  return s.failed() ? PackVerdict::write_failed : PackVerdict::done;
}

bool PackEncoder::drops_set_bits(const uint8_t* pcm, uint32_t frames) const {
  return state_ != nullptr && pcm_drops_set_bits(state_->ctx.plan, pcm, frames);
}

uint64_t PackEncoder::frames() const { return state_ != nullptr ? state_->frames : 0; }

NoiseFigures PackEncoder::noise() const {
  NoiseFigures figures;
  if (state_ == nullptr) return figures;
  const StreamContext& ctx = state_->ctx;
  const StreamHeader& header = *ctx.header;
  if (!ctx.plan.measure_noise) return figures;
  double peak = 0;
  const double noise_total = pack_noise_stats(ctx, peak);
  if (noise_total > 0) {
    const double noise_ref = ctx.plan.three_bytes ? 35184367894528.0 : 536854528.0;
    figures.measured = true;
    figures.average_db = 10 * std::log10(noise_total / header.total_samples / noise_ref);
    figures.peak_db = 10 * std::log10(peak / noise_ref);
  }
  return figures;
}

namespace {

// Keeps the leftover bytes after the last whole frame of a source whose
// length is unknown: 1 to 3 of them travel in the header.
void keep_leftover(StreamHeader& header, const uint8_t* block, size_t got, uint32_t frame_bytes) {
  uint32_t leftover = uint32_t(got % frame_bytes);
  if (leftover >= 1 && leftover <= 3) {
    header.extra_count = int8_t(leftover);
    std::memset(header.extra_bytes, 0, sizeof header.extra_bytes);
    std::memcpy(header.extra_bytes, block + (got - leftover), leftover);
  }
}

size_t read_block(const ByteChannel& input, uint8_t* buf, size_t n) {
  bool ok = true;
  return input.read(input.handle, buf, n, ok);
}

// Reads and codes block after block until the source ends (or the expected
// frames have arrived).
PackVerdict code_blocks(PackEncoder& encoder, StreamHeader& header, const PackStreamSource& source,
                        uint8_t* samples, PackProgress& progress) {
  const uint32_t frame_bytes = stream_channels(header) * stream_sample_bytes(header);
  const uint32_t block_frames = uint32_t(FILE_BUFFER_SIZE) / frame_bytes;
  const uint32_t total = header.total_samples;
  if (total != 0) progress.start();

  uint32_t remaining = total;
  for (;;) {
    uint32_t asked = block_frames;
    if (!source.count_frames) {
      if (remaining < asked) asked = remaining;
      remaining -= asked;
    }
    size_t got = 0;
    if (asked != 0) got = read_block(source.input, samples, size_t(asked) * frame_bytes);
    // A stop may have cut the read short: what came is not the source's end.
    if (progress.stop_requested()) return PackVerdict::stopped;
    if (got == 0) return PackVerdict::done;

    // A counted source may bring more frames than the header can store;
    // it is refused at the block that passes the limit, before coding it.
    const uint32_t frames = uint32_t(got / frame_bytes);
    const PackVerdict coded = encoder.code(samples, frames);
    if (coded != PackVerdict::done && coded != PackVerdict::write_failed) return coded;
    if (source.count_frames) keep_leftover(header, samples, got, frame_bytes);
    // A read comes up short only at the end of the input: what is left of
    // a frame cut there goes with the data after the audio.
    if (source.early_end != nullptr && got % frame_bytes != 0) {
      EarlyEnd& end = *source.early_end;
      end.partial_count = uint32_t(got % frame_bytes);
      std::memcpy(end.partial, samples + (got - end.partial_count), end.partial_count);
    }

    // A stop that cut a write short is no full disk.
    if (progress.stop_requested()) return PackVerdict::stopped;
    if (coded == PackVerdict::write_failed) return coded;
    if (total != 0) progress.show(encoder.frames(), total);
  }
}

}  // namespace

PackVerdict pack_stream(StreamHeader& header, const PackStreamSource& source, const ByteChannel& output,
                        const ByteChannel* correction, bool measure_noise, PackProgress& progress,
                        NoiseFigures& noise) {
  noise = NoiseFigures{};
  std::unique_ptr<uint8_t[]> samples(new (std::nothrow) uint8_t[FILE_BUFFER_SIZE]);
  PackEncoder encoder;
  const uint64_t limit = source.count_frames ? source.frame_limit : MAX_STREAM_FRAMES;
  if (encoder.begin(header, output, correction, measure_noise, limit) != PackVerdict::done || samples == nullptr)
    return PackVerdict::internal_error;

  const PackVerdict coded = code_blocks(encoder, header, source, samples.get(), progress);
  if (coded != PackVerdict::done) return coded;

  samples.reset();
  const PackVerdict finished = encoder.finish();
  if (progress.stop_requested()) return PackVerdict::stopped;
  if (finished != PackVerdict::done) return finished;

  // Fewer than `total_samples` (or `frame_limit`) frames were read: the
  // count fits the header.
  const uint64_t frames_read = encoder.frames();
  if (source.count_frames) {
    header.total_samples = uint32_t(frames_read);
  } else if (frames_read != header.total_samples && source.early_end != nullptr) {
    header.total_samples = uint32_t(frames_read);
    source.early_end->ended = true;
  } else if (frames_read != header.total_samples) {
    return PackVerdict::source_short;
  }
  noise = encoder.noise();
  return PackVerdict::done;
}
