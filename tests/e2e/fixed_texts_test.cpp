// The programs' fixed texts, word for word: every row makes one program say
// one of them (a message line, a status line, a question, a line of the
// banner or of the usage text, a console echo) and holds the exact line it
// must print. "%.2f" in an expected line stands for any number with two
// decimals (ratios, seconds, noise levels); everything else must match.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/tr_fixture.h"

namespace {

// Runs one table of rows, each a command line with the files it needs and one text the program has
// to print, against the real tarsel and untarsel. Where says which stream to search and how:
// err_line and out_line split the stream with lines_of and need one line that matches in full,
// while err_text looks for the raw characters anywhere in the error stream. pattern_of turns an
// expected line into a regular expression so that measured numbers may vary. Each row gets its own
// temporary directory, so rows do not depend on one another. Exit codes are not compared here.
enum class Where {
  err_line,  // a whole line of the error stream (after its last carriage return)
  out_line,  // a whole line of standard output
  err_text,  // a piece of the error stream (progress text, echoes, headings)
};

// Rows are brace lists filled in by position, so a new field belongs at the end, with a default;
// put anywhere else it would shift the values of rows that set later fields. Program, arguments,
// files and expected text come first because every row gives them; the rest matter for a few.
struct Row {
  const char* program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, Bytes>> files;  // made in the run's folder first
  // For err_line and out_line this is a pattern with %.2f placeholders; for err_text it is
  // compared as it stands, so a placeholder there would not match a number.
  std::string expected;
  Where where = Where::err_line;
  // Largest file the run may write, in bytes, used to imitate a full disk: 100 for tarsel and 10
  // for untarsel, which is less than a RIFF header. Rows that need no limit leave it at -1.
  int64_t file_size_limit = -1;
  // Each step names a text to wait for and the keys to send then. In the bell row, Enter answers
  // the question, the program rings, and only then n and Enter are typed. A non-empty list also
  // makes the run use a terminal, whatever the next field says.
  std::vector<TerminalStep> keys = {};  // typed at a terminal, which is then the error stream
  bool terminal = false;           // the error stream is a terminal
};

// Splits at newlines and keeps what follows the last carriage return of each line, so "old\rnew"
// gives "new". Text after the last newline counts as a line, so a question that waits for an
// answer is found too; a final newline adds no empty line, and an empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const size_t cr = line.rfind('\r');
    lines.push_back(cr == std::string::npos ? line : line.substr(cr + 1));
    start = end + 1;
  }
  return lines;
}

// Escapes the text first and puts in the number pattern afterwards; the other way round, the
// brackets and plus of the number pattern would be escaped as well. For example, "in %.2f secs"
// becomes "in %\.2f secs" and then "in -?[0-9]+\.[0-9]{2} secs", which matches "in 0.03 secs" but
// not "in 3 secs".
std::regex pattern_of(const std::string& expected) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  // In the replacement $& is the matched character and the backslash is literal, so (+.trc)
  // becomes \(\+\.trc\).
  std::string escaped = std::regex_replace(expected, special, R"(\$&)");
  std::string number_placeholder = R"(%\.2f)";
  // The loop ends because the inserted pattern holds no percent sign, so each pass leaves one
  // placeholder fewer. In %.2f% the second percent sign stays and is matched as text.
  for (size_t at; (at = escaped.find(number_placeholder)) != std::string::npos;)
    escaped.replace(at, number_placeholder.size(), "-?[0-9]+\\.[0-9]{2}");
  return std::regex(escaped);
}

TEST(FixedTexts, EveryTextAsTheProgramsPrintIt) {
  const char* const T = TARSEL_BIN;
  const char* const U = UNTARSEL_BIN;
  const Bytes wav = wav_with_frames(2000);
  const TrFile lossless = make_tr(small_spec(2000));
  TrSpec hybrid_spec = small_spec(2000);
  hybrid_spec.hybrid_bits = 1024;
  const TrFile hybrid = make_tr(hybrid_spec);
  Bytes eight_bit = wav;
  // Only the low byte of the 2-byte bits field changes: 16 is stored as 16, 0, so this makes it 8,
  // 0.
  eight_bit[34] = 8;
  // 16-bit values at offsets of a "fmt " chunk (tag 20, channels 22, block
  // alignment 32, bits 34; an extensible one's SubFormat GUID from 44).
  auto patched = [](Bytes b, std::vector<std::pair<size_t, uint16_t>> values) {
    // The values are little-endian, so {20, 0x1234} puts 0x34 at offset 20 and 0x12 at 21. b is a
    // copy, so wav and extensible stay as they were for later rows.
    for (const auto& [at, v] : values) b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
    return b;
  };
  WavSpec extensible_spec;
  extensible_spec.frames = 2000;
  extensible_spec.sub_format = WavSpec::SubFormat::integer_pcm;
  const Bytes extensible = make_wav(extensible_spec);
  WavSpec no_rate;
  no_rate.rate = 0;
  WavSpec claims_more;
  claims_more.frames = 500;
  // The header promises 4000 frames of 4 bytes, 16000 bytes, while only 500 frames, 2000 bytes,
  // follow, so tarsel runs out of samples early.
  claims_more.data_size_override = 4000 * 4;
  Bytes damaged = lossless.tr;
  // One bit is flipped in the middle of the coded audio, behind the 36 bytes of stream header, so
  // the file is accepted and fails at the checksum.
  damaged[lossless.header_offset + 36 + (lossless.audio_end - lossless.header_offset - 36) / 2] ^= 0x10;
  Bytes version_4 = lossless.tr;
  StreamHeader h = get_header(version_4, lossless.header_offset);
  h.version = 4;
  set_header(version_4, lossless.header_offset, h);
  const Bytes text = {'h', 'e', 'l', 'l', 'o', '\n'};
  const std::pair<std::string, Bytes> x_wav{"x.wav", wav}, x_tr{"x.tr", lossless.tr};
  // The lossless and the hybrid file share the name x.tr, so a row takes one of them. untarsel
  // gets no argument for x.trc: the file beside x.tr is enough to change lossy to lossless and to
  // bring (+.trc) into the messages.
  const std::pair<std::string, Bytes> h_tr{"x.tr", hybrid.tr}, h_trc{"x.trc", hybrid.trc};

  // Some expected texts follow from numbers. The 12 backspaces are the length of "  0% done...", 4
  // characters for the percentage and 8 for the rest, so the new figure overwrites the old one.
  // Setting offset 32 to 8 declares 8 bytes for 2 channels, hence "4-byte samples". Many command
  // line rows make no input file, so their message has to come without one.
  const std::vector<Row> rows = {
      // tarsel: banner and usage.
      {T, {}, {}, "    TARSEL  Hybrid Lossless Wavefile Compressor  OS2 Version 3.4o 04-04-04"},
      {T, {}, {}, " Usage:   TARSEL [-options] [@]infile[.wav]|- [[@]outfile[.tr]|outpath]", Where::out_line},
      {T, {}, {}, "             (infile may contain wildcards: ?,*)", Where::out_line},
      {T, {}, {}, " Options: -bn = enable hybrid compression, 'n' is kbits/second (kbps)", Where::out_line},
      {T, {}, {}, "             (n = 24-4800) or bits/sample (n = 4-23); otherwise default", Where::out_line},
      {T, {}, {}, "             operation is pure lossless compression", Where::out_line},
      {T, {}, {}, "          -c  = create correction file (.trc) for hybrid mode", Where::out_line},
      {T, {}, {}, "          -d  = delete source file if successful (use with caution!)", Where::out_line},
      {T, {}, {}, "          -f (or -ff) = fast (or very fast) lossless compression", Where::out_line},
      {T, {}, {}, "          -jn = joint-stereo override (where applicable, 0=LR/1=MS)", Where::out_line},
      {T, {}, {}, "          -h  = high quality (best compression in all modes, but slower)", Where::out_line},
      {T, {}, {}, "          -n  = calculate average and peak quantization noise (hybrid only)", Where::out_line},
      {T, {}, {}, "          -rn = raw mode for non-wav files (1=mono/2=stereo)", Where::out_line},
      {T, {}, {}, "          -sn = noise shaping override (hybrid only, 0=off/1=1st order)", Where::out_line},
      {T, {}, {}, "          -t  = copy input file's time stamp to output file", Where::out_line},
      {T, {}, {}, "          -y  = yes to all warnings (use with caution!)", Where::out_line},
      // tarsel: the command line.
      {T, {"-b3", "x.wav"}, {}, "hybrid spec must be 4 to 4800!"},
      {T, {"-j2", "x.wav"}, {}, "-j0 or -j1 only!"},
      {T, {"-b320", "-s2", "x.wav"}, {}, "-s0 or -s1 only!"},
      {T, {"-r3", "x.pcm"}, {}, "-r1 or -r2 only!"},
      {T, {"-x", "x.wav"}, {}, "illegal option: x !"},
      {T, {"-fh", "x.wav"}, {}, "high and fast modes are mutually exclusive!"},
      {T, {"-b320", "-r2", "x.pcm"}, {}, "are you sure you want to use hybrid mode with raw files? "},
      {T, {"-c", "x.wav"}, {}, "-s, -n and -c options are for hybrid mode (-b) only!"},
      {T, {"missing.wav"}, {}, "file missing.wav not found!"},
      {T, {"missing"}, {}, "file missing.wav not found!"},
      {T, {"@none.lst"}, {}, "file none.lst not found!"},
      {T, {"x.wav", "@none.lst"}, {x_wav}, "file none.lst not found!"},
      {T, {"x.wav", "@empty.lst"}, {x_wav, {"empty.lst", {'\n'}}}, "output spec file is empty!"},
      {T, {"*.flac"}, {}, "nothing to do!"},
      {T, {"*.wav", "out.tr"}, {{"a.wav", wav}, {"b.wav", wav}}, "out.tr is not a valid output path"},
      {T, {"-f", "*.wav"}, {{"a.wav", wav}, {"b.wav", wav}}, "\na.wav:\n", Where::err_text},
      {T, {"-f", "-d", "x.wav"}, {x_wav}, "deleted source file x.wav"},
      // tarsel: the file.
      {T, {"-f", "@list.lst"}, {{"list.lst", {'a', '\n'}}}, "can't open file a!"},
      {T, {"-f", "x.wav"}, {x_wav, {"x.tr", text}}, "overwrite x.tr (yes/no/all)? "},
      {T, {"-f", "x.wav", "nowhere/out.tr"}, {x_wav}, "can't create file nowhere/out.tr!"},
      {T, {"-f", "x.wav"}, {x_wav}, "creating x.tr,"},
      {T, {"-b320", "-c", "x.wav"}, {x_wav}, "creating x.tr (+.trc),"},
      {T, {"-f", "x.wav"}, {{"x.wav", text}}, "x.wav is not a valid .WAV file!"},
      {T, {"-f", "x.wav"}, {{"x.wav", eight_bit}}, "x.wav is an unsupported .WAV format!"},
      {T, {"-f", "x.wav"}, {{"x.wav", patched(wav, {{20, 3}, {32, 8}, {34, 32}})}},
       "32-bit float, 2 channels; tarsel takes 16- to 24-bit integer PCM, mono or stereo"},
      {T, {"-f", "x.wav"}, {{"x.wav", eight_bit}},
       "8-bit integer PCM, 2 channels; tarsel takes 16- to 24-bit integer PCM, mono or stereo"},
      {T, {"-f", "x.wav"}, {{"x.wav", patched(wav, {{22, 6}, {32, 12}})}},
       "16-bit integer PCM, 6 channels; tarsel takes 16- to 24-bit integer PCM, mono or stereo"},
      {T, {"-f", "x.wav"}, {{"x.wav", patched(wav, {{32, 8}})}},
       "16-bit integer PCM in 4-byte samples, 2 channels; tarsel takes 16- to 24-bit integer PCM in samples of up to 3 "
       "bytes"},
      {T, {"-f", "x.wav"}, {{"x.wav", patched(wav, {{20, 2}})}},
       "format tag 0x0002 (ADPCM), 2 channels; tarsel takes 16- to 24-bit integer PCM, mono or stereo"},
      {T, {"-f", "x.wav"}, {{"x.wav", patched(wav, {{20, 0x1234}})}},
       "format tag 0x1234, 2 channels; tarsel takes 16- to 24-bit integer PCM, mono or stereo"},
      {T, {"-f", "x.wav"}, {{"x.wav", patched(extensible, {{44, 0x55}})}},
       "WAVE_FORMAT_EXTENSIBLE with SubFormat 0x0055 (MPEG layer 3), 2 channels; tarsel takes 16- to 24-bit integer "
       "PCM, mono or stereo"},
      {T, {"-f", "x.wav"}, {{"x.wav", patched(extensible, {{46, 1}})}},
       "WAVE_FORMAT_EXTENSIBLE with an unknown SubFormat, 2 channels; tarsel takes 16- to 24-bit integer PCM, mono or "
       "stereo"},
      {T, {"-b320", "x.wav"}, {{"x.wav", make_wav(no_rate)}},
       "16-bit integer PCM, 2 channels, 0 Hz; -b320 takes 1 to 163840000 Hz (-b4 to -b23 take any rate)"},
      {T, {"-f", "x.wav"}, {x_wav}, "can't write Tarsel data, disk probably full!", Where::err_line, 100},
      {T, {"-f", "-r2", "x.pcm"}, {{"x.pcm", {}}}, "raw file contained no data!"},
      {T, {"-f", "x.wav"}, {x_wav}, "created x.tr with %.2f% lossless comp in %.2f secs"},
      {T, {"-b320", "x.wav"}, {x_wav}, "created x.tr with %.2f% lossy comp in %.2f secs"},
      {T, {"-b320", "-c", "x.wav"}, {x_wav}, "created x.tr (+.trc) with %.2f% lossless comp in %.2f secs"},
      // tarsel: the compression loop.
      {T, {"-f", "x.wav"}, {x_wav}, "creating x.tr,   0% done...", Where::err_text, -1, {}, true},
      {T, {"-f", "x.wav"}, {x_wav}, std::string(12, '\b') + "100% done...", Where::err_text, -1, {}, true},
      {T, {"-f", "x.wav"}, {{"x.wav", make_wav(claims_more)}}, "couldn't read all samples, file may be corrupt!!"},
      {T, {"-b320", "-n", "x.wav"}, {x_wav}, "ave noise = %.2f dB, peak noise = %.2f dB"},
      {T, {"-b128", "x.wav"}, {x_wav}, "-b128 is below the lowest rate for this source, about 265 kbit/s, which is used"},
      // untarsel: banner and usage.
      {U, {}, {}, "      UNTARSEL  Hybrid Lossless Wavefile Decompressor  OS2 Version 3.4o 04-04-04"},
      {U, {}, {}, " Usage:   UNTARSEL [-options] [@]infile[.tr] [[@]outfile[.wav]|outpath|-]", Where::out_line},
      {U, {}, {}, "             (infile may contain wildcards: ?,*)", Where::out_line},
      {U, {}, {}, " Options: -d  = delete source file if successful (use with caution!)", Where::out_line},
      {U, {}, {}, "          -t  = copy input file's time stamp to output file", Where::out_line},
      {U, {}, {}, "          -v  = verify source data only (no output file created)", Where::out_line},
      {U, {}, {}, "          -y  = yes to overwrite warning (use with caution!)", Where::out_line},
      // untarsel: the command line.
      {U, {"-x", "x.tr"}, {}, "illegal option: x !"},
      {U, {"-vd", "x.tr"}, {x_tr}, "can't delete in verify mode!"},
      {U, {"-v", "x.tr", "out.wav"}, {x_tr}, "an outfile name and verify mode are incompatible!"},
      {U, {"@none.lst"}, {}, "file none.lst not found!"},
      {U, {"x.tr", "@empty.lst"}, {x_tr, {"empty.lst", {'\n'}}}, "output spec file is empty!"},
      {U, {"missing"}, {}, "file missing.tr not found!"},
      {U, {"*.tr"}, {}, "nothing to do!"},
      {U, {"*.tr", "out.wav"}, {{"a.tr", lossless.tr}, {"b.tr", lossless.tr}}, "out.wav is not a valid output path"},
      {U, {"*.tr"}, {{"a.tr", lossless.tr}, {"b.tr", lossless.tr}}, "\na.tr:\n", Where::err_text},
      // untarsel: the file.
      {U, {"@list.lst"}, {{"list.lst", {'a', '\n'}}}, "can't open file a!"},
      {U, {"x.tr"}, {{"x.tr", text}}, "x.tr is not a valid Tarsel file!"},
      {U, {"x.tr"}, {{"x.tr", version_4}}, "not compatible with this version of Tarsel file!"},
      {U, {"-v", "x.tr"}, {x_tr}, "verifying x.tr,"},
      {U, {"-v", "x.tr"}, {h_tr, h_trc}, "verifying x.tr (+.trc),"},
      {U, {"x.tr", "-"}, {x_tr}, "unpacking x.tr to stdout,"},
      {U, {"x.tr"}, {x_tr}, "restoring x.wav,"},
      {U, {"x.tr"}, {x_tr, {"x.wav", text}}, "overwrite x.wav (yes/no/all)? "},
      {U, {"x.tr", "nowhere/out.wav"}, {x_tr}, "can't create file nowhere/out.wav!"},
      {U, {"x.tr"}, {x_tr}, "can't write .WAV data, disk probably full!", Where::err_line, 10},
      {U, {"x.tr"}, {x_tr}, "restored x.wav in %.2f secs (lossless comp: %.2f%)"},
      {U, {"x.tr"}, {h_tr}, "restored x.wav in %.2f secs (lossy comp: %.2f%)"},
      {U, {"x.tr"}, {h_tr, h_trc}, "restored x.wav in %.2f secs (lossless comp: %.2f%)"},
      {U, {"-v", "x.tr"}, {x_tr}, "verified x.tr in %.2f seconds"},
      {U, {"-v", "x.tr"}, {h_tr, h_trc}, "verified x.tr (+.trc) in %.2f seconds"},
      {U, {"x.tr", "-"}, {x_tr}, "unpacked x.tr in %.2f seconds"},
      {U, {"-d", "x.tr"}, {x_tr}, "deleted source file x.tr"},
      // untarsel: the decompression loop.
      {U, {"x.tr"}, {x_tr}, "restoring x.wav,   0% done...", Where::err_text, -1, {}, true},
      {U, {"x.tr"}, {{"x.tr", damaged}}, "CRC error detected, file not correctly uncompressed!!"},
      {U, {"-v", "x.tr"}, {{"x.tr", damaged}}, "CRC error detected, file does not verify!!"},
      // The question's keys at a terminal: the echo, the bell, Ctrl-C.
      {T, {"-f", "x.wav"}, {x_wav, {"x.tr", text}}, "y\b\n", Where::err_text, -1, {{"(yes/no/all)? ", "y\r"}}},
      {T, {"-f", "x.wav"}, {x_wav, {"x.tr", text}}, "(yes/no/all)? \a", Where::err_text, -1,
       {{"(yes/no/all)? ", "\r"}, {"\a", "n\r"}}},
      {U, {"x.tr"}, {x_tr, {"x.wav", text}}, "(yes/no/all)? ^C\n", Where::err_text, -1, {{"(yes/no/all)? ", "\x03"}}},
  };
  for (const Row& row : rows) {
    // The comparison is of pointers and works because the rows hold T or U itself.
    SCOPED_TRACE(std::string(row.program == T ? "tarsel" : "untarsel") + ": " + row.expected);
    TempDir dir;
    for (const auto& [name, bytes] : row.files) write_file(dir.file(name), bytes);
    RunOptions options;
    options.cwd = dir.path;
    // A program that waits for an answer nobody gives is stopped after 20 seconds and fails the
    // row at the timed_out check, so the whole table can finish.
    options.timeout_seconds = 20;
    options.file_size_limit = row.file_size_limit;
    options.stderr_terminal = row.terminal || !row.keys.empty();
    const RunResult r = row.keys.empty() ? run_program(row.program, row.args, options)
                                         : run_with_terminal(row.program, row.args, row.keys, options);
    EXPECT_FALSE(r.timed_out);
    // Pieces with newlines around them, such as the a.tr: heading, could not be found once the
    // stream is split into lines, so the raw text is searched.
    if (row.where == Where::err_text) {
      EXPECT_TRUE(contains(r.err, row.expected)) << r.err;
      continue;
    }
    const std::regex pattern = pattern_of(row.expected);
    bool found = false;
    // regex_match needs the whole line to fit, so an extra word fails the row; other lines of the
    // stream are ignored.
    for (const std::string& line : lines_of(row.where == Where::out_line ? r.out : r.err))
      found = found || std::regex_match(line, pattern);
    EXPECT_TRUE(found) << (row.where == Where::out_line ? r.out : r.err);
  }
}

}  // namespace
