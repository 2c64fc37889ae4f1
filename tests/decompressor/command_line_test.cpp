#include "decompressor/command_line.h"

#include <gtest/gtest.h>

#include "support/capture.h"

namespace {

struct Parsed {
  UnpackCommandLine line;
  std::string messages;  // the error stream, carriage returns removed
};

Parsed parse(const std::vector<std::string>& args) {
  Parsed p;
  p.messages = without_returns(stderr_of([&] {
    read_arguments(args, p.line);
    check_arguments(p.line);
  }));
  return p;
}

// The options in a few letters, in a fixed order.
std::string describe(const UnpackOptions& o) {
  std::string letters;
  if (o.delete_source) letters += 'd';
  if (o.copy_time) letters += 't';
  if (o.verify) letters += 'v';
  if (o.overwrite_all) letters += 'y';
  return letters;
}

TEST(UnpackCommandLine, OptionsAndChecks) {
  struct Case {
    std::vector<std::string> args;
    const char* options;
    bool error;
    const char* messages;
  };
  const Case cases[] = {
      {{"-d"}, "d", false, ""},
      {{"-T", "-y"}, "ty", false, ""},
      {{"-Vty"}, "tvy", false, ""},
      {{"-vd"}, "v", false, "can't delete in verify mode!\n"},  // not an error: -d is dropped
      {{"-d", "-v"}, "v", false, "can't delete in verify mode!\n"},
      {{"-x"}, "", true, "illegal option: x !\n"},
      {{"-vq"}, "v", true, "illegal option: q !\n"},
      {{"-tXy"}, "ty", true, "illegal option: X !\n"},  // the rest of the group is still read
      {{"-f"}, "", true, "illegal option: f !\n"},       // the compressor's letters mean nothing here
      {{"-v", "x.tr", "out.wav"}, "v", true, "an outfile name and verify mode are incompatible!\n"},
      {{"-vd", "x.tr", "o"}, "v", true,
       "can't delete in verify mode!\nan outfile name and verify mode are incompatible!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.args[0]);
    Parsed p = parse(c.args);
    EXPECT_EQ(describe(p.line.options), c.options);
    EXPECT_EQ(p.line.error, c.error);
    EXPECT_EQ(p.messages, c.messages);
  }
}

TEST(UnpackCommandLine, FileArguments) {
  Parsed p = parse({"/tmp/x.tr", "-y", "-"});
  EXPECT_EQ(p.line.files.inputs, std::vector<std::string>{"/tmp/x.tr"});  // '/' does not begin an option
  EXPECT_EQ(p.line.files.output_spec, "-");                              // a lone '-' is a file argument
  EXPECT_EQ(describe(p.line.options), "y");
  EXPECT_FALSE(p.line.error);

  p = parse({"-d"});
  EXPECT_FALSE(p.line.files.has_input());
  EXPECT_FALSE(p.line.files.has_output);
  EXPECT_FALSE(p.line.error);
}

}  // namespace
