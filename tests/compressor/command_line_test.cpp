/*
 * Tests how a list of arguments becomes a PackCommandLine: the options, the file names, the error
 * flag and the exact text on the error stream. Each test passes its arguments to parse, which
 * reads them into a fresh Parsed and, on request, then runs the checks on combined options. Two of
 * the tests run through tables of cases. They compare whole message texts, so an extra or missing
 * line fails a case as surely as a wrong flag.
 */
#include "compressor/command_line.h"

#include <gtest/gtest.h>

#include "support/capture.h"

namespace {

// The options in a few words: the mode (when not the default), then each
// setting given, in a fixed order.
std::string describe(const PackOptions& o) {
  // Indexed by the mode's numeric value, so the order must match the enumerators. The default mode
  // is the empty string at index 2, which is why add writes a space only after an earlier word.
  static const char* const modes[] = {"very fast", "fast", "", "high"};
  std::string words = modes[int(o.mode)];
  auto add = [&](bool on, const char* word) {
    if (!on) return;
    if (!words.empty()) words += ' ';
    words += word;
  };
  // An unset joint_stereo or noise_shaping equals neither true nor false and adds no word, so "not
  // given" stays distinct from "j0" and "s0".
  add(o.joint_stereo == true, "j1");
  add(o.joint_stereo == false, "j0");
  add(o.noise_shaping == true, "s1");
  add(o.noise_shaping == false, "s0");
  add(o.correction, "c");
  add(o.calc_noise, "n");
  add(o.raw == RawInput::mono, "r1");
  add(o.raw == RawInput::stereo, "r2");
  add(o.copy_time, "t");
  add(o.delete_source, "d");
  add(o.yes_to_all, "y");
  return words;
}

struct Parsed {
  PackCommandLine line;
  std::string messages;  // the error stream, carriage returns removed
};

// Without the checks an option can be read on its own: "-nct" gives no error here, though
// check_arguments refuses -c without -b.
Parsed parse(const std::vector<std::string>& args, bool with_checks = false) {
  Parsed p;
  p.messages = without_returns(stderr_of([&] {
    read_arguments(args, p.line);
    if (with_checks) check_arguments(p.line);
  }));
  return p;
}

TEST(CommandLine, Options) {
  struct Case {
    std::vector<std::string> args;
    const char* options;  // as described above
    // Numbers below 24 are stored less 3, so -b4 gives 1 and -b23 gives 20; from 24 up they are
    // stored as given. 0 is also the value when -b is absent.
    int32_t hybrid_spec;
    bool error;
    const char* messages;
  };
  const char* range = "hybrid spec must be 4 to 4800!\n";
  // A later -b or -j replaces an earlier one, but -r1 holds against a later -r2, and f adds up
  // across arguments. A missing number counts as 0, which -j and -s accept and -r and -b refuse,
  // so "-s1s" ends at s0. An illegal letter does not stop the reading: "-qf" still sets fast.
  const Case cases[] = {
      {{"-b23"}, "", 20, false, ""},
      {{"-b24"}, "", 24, false, ""},
      {{"-b4"}, "", 1, false, ""},
      {{"-b4800"}, "", 4800, false, ""},
      {{"-b3"}, "", 0, true, range},
      {{"-b4801"}, "", 4801, true, range},
      {{"-b"}, "", -3, true, range},
      {{"-b+30"}, "", 30, false, ""},
      {{"-bx"}, "", -3, true, "hybrid spec must be 4 to 4800!\nillegal option: x !\n"},
      {{"-b99999999999999"}, "", 1000000000, true, range},
      {{"-b320", "-b5"}, "", 2, false, ""},
      {{"-b320cy"}, "c y", 320, false, ""},
      {{"-ff"}, "very fast", 0, false, ""},
      {{"-f", "-F"}, "very fast", 0, false, ""},
      {{"-h"}, "high", 0, false, ""},
      {{"-j1", "-j0"}, "j0", 0, false, ""},
      {{"-J1"}, "j1", 0, false, ""},
      {{"-j"}, "j0", 0, false, ""},
      {{"-j2"}, "", 0, true, "-j0 or -j1 only!\n"},
      {{"-s1"}, "s1", 0, false, ""},
      {{"-s1s"}, "s0", 0, false, ""},
      {{"-s-1"}, "", 0, true, "-s0 or -s1 only!\n"},
      {{"-r1", "-r2"}, "r1", 0, false, ""},
      {{"-r2"}, "r2", 0, false, ""},
      {{"-r"}, "", 0, true, "-r1 or -r2 only!\n"},
      {{"-r3"}, "", 0, true, "-r1 or -r2 only!\n"},
      {{"-nct"}, "c n t", 0, false, ""},
      {{"-qf"}, "fast", 0, true, "illegal option: q !\n"},
      {{"-Q"}, "", 0, true, "illegal option: Q !\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.args[0]);
    Parsed p = parse(c.args);
    EXPECT_EQ(describe(p.line.options), c.options);
    EXPECT_EQ(p.line.options.hybrid_spec, c.hybrid_spec);
    EXPECT_EQ(p.line.error, c.error);
    EXPECT_EQ(p.messages, c.messages);
    EXPECT_FALSE(p.line.files.has_input());
  }
}

TEST(CommandLine, FileArgumentsAndFlags) {
  // Options are read wherever they stand, even after the file arguments. Of two file arguments the
  // second is the output.
  Parsed p = parse({"-d", "/tmp/x.wav", "-y", "-", "-f"});
  EXPECT_EQ(describe(p.line.options), "fast d y");
  EXPECT_EQ(p.line.files.inputs, std::vector<std::string>{"/tmp/x.wav"});  // '/' does not begin an option
  EXPECT_EQ(p.line.files.output_spec, "-");                               // a lone '-' is a file argument
  EXPECT_FALSE(p.line.error);
  // Three or more file arguments are all inputs (the output argument
  // decided by assign_file_roles).
  p = parse({"a.wav", "b.wav", "c.wav"});
  EXPECT_EQ(p.line.files.inputs, (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
  EXPECT_FALSE(p.line.files.has_output);
  EXPECT_EQ(p.messages, "");
}

TEST(CommandLine, Checks) {
  struct Case {
    std::vector<std::string> args;
    bool error;
    const char* messages;
  };
  // Giving the option is what counts, not its value: "-s0" is refused without -b too.
  const char* hybrid_only = "-s, -n and -c options are for hybrid mode (-b) only!\n";
  const Case cases[] = {
      {{"-fh"}, true, "high and fast modes are mutually exclusive!\n"},
      {{"-ffh"}, true, "high and fast modes are mutually exclusive!\n"},
      {{"-h", "-f"}, true, "high and fast modes are mutually exclusive!\n"},
      {{"-c"}, true, hybrid_only},
      {{"-s0"}, true, hybrid_only},
      {{"-n"}, true, hybrid_only},
      {{"-j1"}, false, ""},
      {{"-b320", "-cns1"}, false, ""},
      {{"-r2", "-b320", "-y"}, false, ""},  // -y: no question asked
      {{"-fh", "-c"}, true,
       "high and fast modes are mutually exclusive!\n-s, -n and -c options are for hybrid mode (-b) only!\n"},
  };
  for (const Case& c : cases) {
    // Only the first argument is shown, so both "-fh" cases carry the same trace; their expected
    // messages tell them apart.
    SCOPED_TRACE(testing::Message() << c.args[0]);
    Parsed p = parse(c.args, true);
    EXPECT_EQ(p.line.error, c.error);
    EXPECT_FALSE(p.line.declined);
    EXPECT_EQ(p.messages, c.messages);
  }
}

}  // namespace
