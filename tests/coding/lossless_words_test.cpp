// The adaptive lossless word code bit for bit: its levels, escape, sign and
// averages and its zero runs (across channels, at the end of a stream,
// longer than one field), as worked examples that both the production coder
// and the reference coder must write; and the bounds that end a damaged
// stream in WORD_END. The decoder is checked in both of its forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "coding/coding_harness.h"
#include "coding/reference/reference_words.h"
#include "coding/simd_path.h"

namespace {

struct Averages {
  uint32_t avg0, avg1, avg2;
};

struct Word {
  uint32_t ch;
  int32_t value;
};

struct ExactCase {
  const char* name;
  uint32_t flags;  // HIGH_* flags turn zero runs on
  Averages start;  // channel 0's averages before the first word
  std::vector<Word> words;
  std::string bits;  // the whole stream, flush included
  Averages end;      // channel 0's averages afterwards
};

const std::vector<ExactCase>& exact_cases() {
  static const std::vector<ExactCase> cases = {
      {"zero_is_one_bit", DEFAULT_MONO, {0, 0, 0}, {{0, 0}}, "0", {0, 0, 0}},
      {"minus_one", DEFAULT_MONO, {0, 0, 0}, {{0, -1}}, "101", {1, 0, 0}},
      {"five_reaches_level_2", DEFAULT_MONO, {0, 0, 0}, {{0, 5}}, "1111100", {5, 4, 3}},
      {"level_0_field_of_4", DEFAULT_MONO, {1000, 0, 0}, {{0, 9}}, plain_bits("0 1001 0"), {993, 0, 0}},
      {"level_1_field_of_1", DEFAULT_MONO, {0, 64, 0}, {{0, 2}}, plain_bits("10 1 0"), {2, 63, 0}},
      {"level_2_field_of_2", DEFAULT_MONO, {0, 0, 48}, {{0, -13}}, plain_bits("11110 11 1"), {13, 12, 56}},
      {"escape_after_24_ones", DEFAULT_MONO, {0, 0, 0}, {{0, 30}}, ones(24) + "0" + bit_field(28, 24) + "0",
       {30, 29, 28}},
      // Channel 1's word goes the general way after channel 0's was taken
      // whole: the frame reader finishes the frame from channel 1.
      {"escape_in_channel_1", DEFAULT_STEREO, {0, 0, 0}, {{0, 0}, {1, -30}},
       "0" + ones(24) + "0" + bit_field(28, 24) + "1", {0, 0, 0}},
      {"run_of_three_then_seven", HIGH_MONO, {0, 0, 0}, {{0, 0}, {0, 0}, {0, 0}, {0, 7}},
       plain_bits("1101 11111110 0"), {7, 6, 5}},
      {"nonzero_word_after_a_run_of_zero_length", HIGH_MONO, {0, 0, 0}, {{0, 1}}, plain_bits("0 10 0"), {1, 0, 0}},
      {"run_of_six_flushed", HIGH_MONO, {0, 0, 0}, std::vector<Word>(6, Word{0, 0}), plain_bits("1110 01"),
       {0, 0, 0}},
      {"run_across_channels", HIGH_STEREO, {0, 0, 0}, {{0, 0}, {1, 0}, {0, 0}, {1, 5}}, plain_bits("1101 1111100"),
       {0, 0, 0}},
      // The first zero is coded plainly (avg0 is 32); it brings avg0 to 31,
      // so the second starts a run.
      {"no_run_while_a_level_0_average_is_32", HIGH_MONO, {32, 0, 0}, {{0, 0}, {0, 0}}, plain_bits("0 10"),
       {31, 0, 0}},
  };
  return cases;
}

void set_start(uint32_t* avg0, uint32_t* avg1, uint32_t* avg2, const Averages& a) {
  avg0[0] = a.avg0, avg1[0] = a.avg1, avg2[0] = a.avg2;
}

testing::AssertionResult averages_are(const uint32_t* avg0, const uint32_t* avg1, const uint32_t* avg2,
                                      const Averages& a) {
  if (avg0[0] == a.avg0 && avg1[0] == a.avg1 && avg2[0] == a.avg2) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "averages " << avg0[0] << ", " << avg1[0] << ", " << avg2[0] << "; want "
                                     << a.avg0 << ", " << a.avg1 << ", " << a.avg2;
}

// The decoders: the context form (through the BitBuffer), the block loops'
// form (a LosslessLoopState and a BitUnpacker for the length of a call,
// taken up and handed back every `block` words), and the block loops' frame
// reader on each word path this machine runs (whole frames, channels in
// turn, `block` frames a call).
enum class ReadForm { context, block_loop, frames_plain, frames_bmi2 };
const char* read_form_name(ReadForm f) {
  switch (f) {
    case ReadForm::context: return "context form";
    case ReadForm::block_loop: return "block loop form";
    case ReadForm::frames_plain: return "frame reader, plain";
    case ReadForm::frames_bmi2: return "frame reader, bmi2";
  }
  return "?";
}
const std::vector<ReadForm>& read_forms() {
  static const std::vector<ReadForm> forms = [] {
    std::vector<ReadForm> f = {ReadForm::context, ReadForm::block_loop, ReadForm::frames_plain};
    if (word_path_available(WordPath::bmi2)) f.push_back(ReadForm::frames_bmi2);
    return f;
  }();
  return forms;
}

template <bool ZeroRuns>
int32_t block_loop_word(LosslessLoopState& s, BitUnpacker& bb, uint32_t ch) {
  return ch == 0 ? get_word_lossless<ZeroRuns, 0>(s, bb) : get_word_lossless<ZeroRuns, 1>(s, bb);
}

// `count` words as whole frames; a WORD_END in channel 0 ends the reading
// (the frame reader stops before that frame) and is returned as the last word.
std::vector<int32_t> read_frames(DecodeSession& dec, WordPath path, size_t count, size_t block) {
  const bool stereo = dec.ctx.plan.stereo;
  const size_t channels = stereo ? 2 : 1;
  const FrameWordsLossless read = frame_words_lossless(path, stereo, false, dec.ctx.plan.zero_runs);
  std::vector<int32_t> out;
  int32_t raw_last = 0, raw_repeats = 0;
  while (out.size() < count) {
    const uint32_t frames = uint32_t(std::min(block, (count - out.size() + channels - 1) / channels));
    std::vector<int32_t> values(frames * channels);
    LosslessLoopState s = lossless_loop_begin(dec.ctx.words.lossless);
    BitUnpacker bb = bit_unpacker_begin(dec.ctx.main);
    const uint32_t got = read(s, bb, values.data(), nullptr, frames, raw_last, raw_repeats);
    bit_unpacker_end(bb);
    lossless_loop_end(dec.ctx.words.lossless, s);
    out.insert(out.end(), values.begin(), values.begin() + got * channels);
    if (got < frames) {
      out.push_back(WORD_END);
      break;
    }
  }
  out.resize(std::min(out.size(), count));
  return out;
}

std::vector<int32_t> read_words(DecodeSession& dec, ReadForm form, const std::vector<uint32_t>& channels,
                                size_t block = 1000) {
  if (form == ReadForm::frames_plain || form == ReadForm::frames_bmi2) {
    const uint32_t per_frame = dec.ctx.plan.stereo ? 2 : 1;
    for (size_t i = 0; i < channels.size(); ++i) EXPECT_EQ(channels[i], i % per_frame) << "channels not in turn";
    return read_frames(dec, form == ReadForm::frames_bmi2 ? WordPath::bmi2 : WordPath::plain, channels.size(),
                       block);
  }
  std::vector<int32_t> out;
  const bool zero_runs = dec.ctx.plan.zero_runs;
  for (size_t i = 0; i < channels.size();) {
    if (form == ReadForm::context) {
      out.push_back(get_word_lossless(dec.ctx, channels[i++]));
      continue;
    }
    LosslessLoopState s = lossless_loop_begin(dec.ctx.words.lossless);
    BitUnpacker bb = bit_unpacker_begin(dec.ctx.main);
    for (const size_t end = std::min(channels.size(), i + block); i < end; ++i) {
      out.push_back(zero_runs ? block_loop_word<true>(s, bb, channels[i]) : block_loop_word<false>(s, bb, channels[i]));
    }
    bit_unpacker_end(bb);
    lossless_loop_end(dec.ctx.words.lossless, s);
  }
  return out;
}

// A stream's bits behind 64 bits of lead and before the 1-bits the reader
// delivers past the end anyway, and a session that has read the lead: so
// that the block loop form meets the bits where it takes whole words from
// its accumulator, at least 7 bytes into its buffer and 9 short of its end.
std::unique_ptr<DecodeSession> session_after_lead(uint32_t flags, const std::string& bits) {
  auto dec = std::make_unique<DecodeSession>(flags, bytes_of_bits(std::string(64, '0') + bits + ones(256)));
  for (int i = 0; i < 4; ++i) get_bits(dec->ctx.main, 16);
  return dec;
}

std::vector<uint32_t> channels_in_turn(size_t count, uint32_t channels) {
  std::vector<uint32_t> ch;
  for (size_t i = 0; i < count; ++i) ch.push_back(uint32_t(i % channels));
  return ch;
}

class ExactWords : public testing::TestWithParam<ExactCase> {};

TEST_P(ExactWords, ProductionCoderWritesAndReadsThem) {
  const ExactCase& c = GetParam();
  EncodeSession enc(c.flags);
  WordState::Lossless& ws = enc.ctx.words.lossless;
  set_start(ws.avg0, ws.avg1, ws.avg2, c.start);
  for (const Word& w : c.words) send_word_lossless(enc.ctx, w.value, w.ch);
  EXPECT_TRUE(averages_are(ws.avg0, ws.avg1, ws.avg2, c.end));
  EXPECT_EQ(enc.bits(), c.bits);

  std::vector<uint32_t> channels;
  std::vector<int32_t> values;
  for (const Word& w : c.words) channels.push_back(w.ch), values.push_back(w.value);
  for (ReadForm form : read_forms()) {
    SCOPED_TRACE(read_form_name(form));
    const auto dec = session_after_lead(c.flags, c.bits);
    WordState::Lossless& wd = dec->ctx.words.lossless;
    set_start(wd.avg0, wd.avg1, wd.avg2, c.start);
    EXPECT_EQ(read_words(*dec, form, channels), values);
    EXPECT_TRUE(averages_are(wd.avg0, wd.avg1, wd.avg2, c.end));
  }
}

TEST_P(ExactWords, ReferenceCoderWritesThem) {
  const ExactCase& c = GetParam();
  ReferenceWords ref;
  ref.zero_runs = unpack_plan(pipeline_header(c.flags, 0), false).zero_runs;
  set_start(ref.avg0, ref.avg1, ref.avg2, c.start);
  ReferenceBits s;
  for (const Word& w : c.words) ref_send_lossless(ref, s, w.value, int(w.ch));
  ref_flush_lossless(ref, s);
  EXPECT_EQ(bits_of_bytes(ref_bytes(s), 0, s.bits.size()), c.bits);
  EXPECT_TRUE(averages_are(ref.avg0, ref.avg1, ref.avg2, c.end));
}

INSTANTIATE_TEST_SUITE_P(AdaptiveCode, ExactWords, testing::ValuesIn(exact_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs from 2^12 words on have a code wider than one field, runs from 2^24
// on a prefix of 25 or more 1-bits and a field wider than 24 bits; all are
// written whole and read back whole. The run counters are set close to the
// run's end rather than stepped through every zero word.
TEST(ZeroRuns, LongerThanOneField) {
  for (uint32_t run : {4095u, 4096u, 1u << 24, (1u << 24) + 5}) {
    SCOPED_TRACE(run);
    EncodeSession enc(HIGH_MONO);
    send_word_lossless(enc.ctx, 0, 0);          // starts the run
    enc.ctx.words.lossless.zero_run = run - 1;  // as after run - 1 zero words
    send_word_lossless(enc.ctx, 0, 0);
    send_word_lossless(enc.ctx, -3, 0);
    const uint32_t u = bit_length(run);
    const std::string bits = enc.bits();
    ASSERT_EQ(bits.substr(0, 2 * u), ones(u) + "0" + bit_field(run & mask(u - 1), u - 1));

    DecodeSession dec(HIGH_MONO, bytes_of_bits(bits));
    EXPECT_EQ(get_word_lossless(dec.ctx, 0), 0);
    EXPECT_EQ(dec.ctx.words.lossless.zero_run, run);  // the whole length arrived
    dec.ctx.words.lossless.zero_run = 3;              // on to the run's last two zeros
    EXPECT_EQ(get_word_lossless(dec.ctx, 0), 0);
    EXPECT_EQ(get_word_lossless(dec.ctx, 0), 0);
    EXPECT_EQ(get_word_lossless(dec.ctx, 0), -3);
  }
}

// A stream that ends inside a run: the flush writes the run, the decoder
// returns its zeros and then, in the fill past the end, WORD_END.
TEST(ZeroRuns, EndOfStreamDuringARun) {
  EncodeSession enc(HIGH_STEREO);
  send_word_lossless(enc.ctx, 40, 0);
  send_word_lossless(enc.ctx, -40, 1);
  // Let both level-0 averages fall below 32 again.
  for (int i = 0; i < 400; ++i) send_word_lossless(enc.ctx, 0, i & 1);
  const std::vector<uint8_t> bytes = enc.finish();
  std::vector<int32_t> expect = {40, -40};
  expect.resize(402, 0);
  expect.push_back(WORD_END);
  for (ReadForm form : read_forms()) {
    SCOPED_TRACE(read_form_name(form));
    DecodeSession dec(HIGH_STEREO, bytes);
    EXPECT_EQ(read_words(dec, form, channels_in_turn(expect.size(), 2), 150), expect);
  }
}

// Mixed magnitudes, from 0 to just below 2^24 (where level 0 needs a
// 24-bit field), in both channels, with and without zero runs.
TEST(AdaptiveCode, RoundTripOfMixedMagnitudes) {
  for (uint32_t flags : {DEFAULT_MONO, DEFAULT_STEREO, HIGH_MONO, HIGH_STEREO}) {
    const uint32_t channels = stream_channel_count(flags);
    TestRandom rng{flags};
    std::vector<int32_t> words;
    for (int i = 0; i < 30000; ++i) {
      const int stretch = (i / 1000) % 6;
      const int bits[] = {1, 4, 12, 20, 25, 2};
      int32_t v = rng.signed_bits(bits[stretch]);
      if (stretch == 4) v = v < 0 ? -((1 << 24) - 1) + (v & 0xFF) : (1 << 24) - 1 - (v & 0xFF);
      if (stretch == 5 && i % 7 != 0) v = 0;
      words.push_back(v);
    }
    EncodeSession enc(flags);
    for (size_t i = 0; i < words.size(); ++i) send_word_lossless(enc.ctx, words[i], uint32_t(i % channels));
    const std::vector<uint8_t> bytes = enc.finish();
    for (ReadForm form : read_forms()) {
      DecodeSession dec(flags, bytes);
      const std::vector<int32_t> got = read_words(dec, form, channels_in_turn(words.size(), channels));
      const size_t at = size_t(std::mismatch(got.begin(), got.end(), words.begin()).first - got.begin());
      ASSERT_EQ(at, words.size()) << read_form_name(form) << ", flags " << flags;
    }
  }
}

// ---- bounds -----------------------------------------------------------------

struct BoundCase {
  const char* name;
  uint32_t flags;
  Averages start;               // channel 0's averages
  std::string bits;             // what the stream holds before the fill of 1-bits
  std::vector<int32_t> expect;  // words returned, the last one WORD_END
};

const std::vector<BoundCase>& bound_cases() {
  static const std::vector<BoundCase> cases = {
      {"only_ones", DEFAULT_MONO, {0, 0, 0}, "", {WORD_END}},
      {"only_ones_run_prefix", HIGH_MONO, {0, 0, 0}, "", {WORD_END}},
      {"pending_run_then_ones", HIGH_MONO, {0, 0, 0}, "1101", {0, 0, 0, WORD_END}},
      {"prefix_of_24_is_the_escape", DEFAULT_MONO, {0, 0, 0}, ones(24) + "0" + bit_field(5, 24) + "1",
       {-(5 + 2), WORD_END}},
      // Averages that only damage can produce: parameters above 24.
      {"level_0_parameter_25", DEFAULT_MONO, {0xC0000000, 0, 0}, "0" + std::string(30, '0'), {WORD_END}},
      {"level_1_parameter_25", DEFAULT_MONO, {0, 0xC0000000, 0}, "10" + std::string(30, '0'), {WORD_END}},
      {"level_2_parameter_26", DEFAULT_MONO, {0, 0, 0x40000000}, "110" + std::string(30, '0'), {WORD_END}},
      {"level_0_parameter_24_is_read", DEFAULT_MONO, {0x40000000, 0, 0}, "0" + bit_field(0x123456, 24) + "1",
       {-0x123456, WORD_END}},
  };
  return cases;
}

class WordBounds : public testing::TestWithParam<BoundCase> {};

TEST_P(WordBounds, EndInWordEnd) {
  const BoundCase& c = GetParam();
  for (ReadForm form : read_forms()) {
    SCOPED_TRACE(read_form_name(form));
    const auto dec = session_after_lead(c.flags, c.bits);
    WordState::Lossless& ws = dec->ctx.words.lossless;
    set_start(ws.avg0, ws.avg1, ws.avg2, c.start);
    EXPECT_EQ(read_words(*dec, form, std::vector<uint32_t>(c.expect.size(), 0)), c.expect);
  }
}

INSTANTIATE_TEST_SUITE_P(AdaptiveCode, WordBounds, testing::ValuesIn(bound_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
