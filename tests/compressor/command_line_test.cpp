#include "compressor/command_line.h"

#include <gtest/gtest.h>

#include "format/stream_header.h"

namespace {

struct Parsed {
  CommandLine line;
  std::string messages;  // the error stream, carriage returns removed
};

Parsed parse(const std::vector<std::string>& args, bool with_checks = false) {
  Parsed p;
  testing::internal::CaptureStderr();
  read_arguments(args, p.line);
  if (with_checks) check_arguments(p.line);
  std::string err = testing::internal::GetCapturedStderr();
  for (char c : err)
    if (c != '\r') p.messages += c;
  return p;
}

TEST(CommandLine, Options) {
  struct Case {
    std::vector<std::string> args;
    uint32_t settings;
    int32_t hybrid_spec;
    bool error;
    const char* messages;
  };
  const char* range = "hybrid spec must be 4 to 4800!\n";
  const Case cases[] = {
      {{"-b23"}, 0, 20, false, ""},
      {{"-b24"}, 0, 24, false, ""},
      {{"-b4"}, 0, 1, false, ""},
      {{"-b4800"}, 0, 4800, false, ""},
      {{"-b3"}, 0, 0, true, range},
      {{"-b4801"}, 0, 4801, true, range},
      {{"-b"}, 0, -3, true, range},
      {{"-b+30"}, 0, 30, false, ""},
      {{"-bx"}, 0, -3, true, "hybrid spec must be 4 to 4800!\nillegal option: x !\n"},
      {{"-b99999999999999"}, 0, 1000000000, true, range},
      {{"-b320", "-b5"}, 0, 2, false, ""},
      {{"-b320cy"}, FLAG_CORRECTION, 320, false, ""},
      {{"-ff"}, FLAG_FAST | FLAG_VERY_FAST, 0, false, ""},
      {{"-f", "-F"}, FLAG_FAST | FLAG_VERY_FAST, 0, false, ""},
      {{"-h"}, FLAG_PASSES, 0, false, ""},
      {{"-j1", "-j0"}, OPT_JOINT_SET, 0, false, ""},
      {{"-J1"}, OPT_JOINT_SET | FLAG_JOINT_STEREO, 0, false, ""},
      {{"-j"}, OPT_JOINT_SET, 0, false, ""},
      {{"-j2"}, 0, 0, true, "-j0 or -j1 only!\n"},
      {{"-s1"}, OPT_SHAPE_SET | FLAG_SHAPE_NOISE, 0, false, ""},
      {{"-s1s"}, OPT_SHAPE_SET, 0, false, ""},
      {{"-s-1"}, 0, 0, true, "-s0 or -s1 only!\n"},
      {{"-r1", "-r2"}, FLAG_RAW | FLAG_MONO, 0, false, ""},
      {{"-r2"}, FLAG_RAW, 0, false, ""},
      {{"-r"}, 0, 0, true, "-r1 or -r2 only!\n"},
      {{"-r3"}, 0, 0, true, "-r1 or -r2 only!\n"},
      {{"-nct"}, FLAG_CALC_NOISE | FLAG_CORRECTION | OPT_COPY_TIME, 0, false, ""},
      {{"-qf"}, FLAG_FAST, 0, true, "illegal option: q !\n"},
      {{"-Q"}, 0, 0, true, "illegal option: Q !\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.args[0]);
    Parsed p = parse(c.args);
    EXPECT_EQ(p.line.settings, c.settings);
    EXPECT_EQ(p.line.hybrid_spec, c.hybrid_spec);
    EXPECT_EQ(p.line.error, c.error);
    EXPECT_EQ(p.messages, c.messages);
    EXPECT_FALSE(p.line.has_input);
  }
}

TEST(CommandLine, FileArgumentsAndFlags) {
  Parsed p = parse({"-d", "/tmp/x.wav", "-y", "-", "extra", "-f"});
  EXPECT_TRUE(p.line.delete_source);
  EXPECT_TRUE(p.line.yes_to_all);
  EXPECT_EQ(p.line.settings, FLAG_FAST);
  EXPECT_EQ(p.line.input_spec, "/tmp/x.wav");  // '/' does not begin an option
  EXPECT_EQ(p.line.output_spec, "-");           // a lone '-' is a file argument
  EXPECT_TRUE(p.line.error);
  EXPECT_EQ(p.messages, "extra unknown argument: extra !\n");
}

TEST(CommandLine, Checks) {
  struct Case {
    std::vector<std::string> args;
    bool error;
    const char* messages;
  };
  const char* hybrid_only = "-s, -n and -c options are for hybrid mode (-b) only!\n";
  const Case cases[] = {
      {{"-fh"}, true, "high and fast modes are mutually exclusive!\n"},
      {{"-ffh"}, true, "high and fast modes are mutually exclusive!\n"},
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
    SCOPED_TRACE(testing::Message() << c.args[0]);
    Parsed p = parse(c.args, true);
    EXPECT_EQ(p.line.error, c.error);
    EXPECT_FALSE(p.line.declined);
    EXPECT_EQ(p.messages, c.messages);
  }
}

}  // namespace
