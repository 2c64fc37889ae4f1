/*
 * Turns the argument list into options, inputs and an output place, refuses combinations that
 * cannot work, and runs one restore job for each input through the shared batch code. One letter
 * parser and one set of checks serve both ways in: read_arguments with check_arguments on a
 * caller's own record, and the program object that untarsel_main hands to program_main. That
 * object gathers letters, files and the error mark in one record, from which run later takes its
 * options.
 */
#include "decompressor/command_line.h"

#include <cctype>
#include <cstdio>

#include "common/console.h"
#include "common/file_calls.h"
#include "common/file_job.h"
#include "common/file_names.h"
#include "common/file_rules.h"
#include "common/inputs.h"
#include "common/program.h"
#include "decompressor/unpack_file.h"

namespace {

constexpr const char* VERSION_TEXT = "3.4o";
constexpr const char* DATE_TEXT = "04-04-04";

void print_banner() {
  console_text("\n      UNTARSEL  Hybrid Lossless Wavefile Decompressor  OS2 Version %s %s\n", VERSION_TEXT,
               DATE_TEXT);
  console_text("      Restores .tr files to the exact wave files they were made from\n\n");
}

void print_usage(FILE* to) {
  std::fputs(
      " Usage:   UNTARSEL [-options] [@]infile[.tr] [[@]outfile[.wav]|outpath|-]\n"
      "             (infile may contain wildcards: ?,*)\n"
      "\n"
      " Options: -d  = delete source file if successful (use with caution!)\n"
      "          -t  = copy input file's time stamp to output file\n"
      "          -v  = verify source data only (no output file created)\n"
      "          -y  = yes to overwrite warning (use with caution!)\n"
      "\n"
      " --jobs=n restores n files at once (0 = one per core); man untarsel tells more.\n",
      to);
  std::fflush(to);
}

// One group may hold several letters, in either case: "dY" sets delete_source and overwrite_all.
// An unknown letter sets the error but does not end the loop, so each bad letter gets its own
// message. The cast is needed because tolower is undefined for negative char values.
void read_option_group(const char* p, UnpackCommandLine& line) {
  for (; *p != 0; ++p) {
    switch (std::tolower(static_cast<unsigned char>(*p))) {
      case 'd':
        line.options.delete_source = true;
        break;
      case 't':
        line.options.copy_time = true;
        break;
      case 'v':
        line.options.verify = true;
        break;
      case 'y':
        line.options.overwrite_all = true;
        break;
      default:
        message_line("illegal option: %c !", *p);
        line.error = true;
    }
  }
}

}  // namespace

// The error mark is only ever set here, never cleared, so an illegal letter met early still counts
// after good arguments. File roles are assigned even when the list was refused.
void read_arguments(const std::vector<std::string>& args, UnpackCommandLine& line) {
  if (!read_argument_list(args, line.files, [&](const char* letters) { read_option_group(letters, line); }))
    line.error = true;
  assign_file_roles(line.files, COMPRESSED_EXTENSION);
}

// The two conflicts end differently: -v with -d drops the deletion and goes on, while -v with an
// output argument refuses the run.
void check_arguments(UnpackCommandLine& line) {
  if (line.options.verify && line.options.delete_source) {
    message_line("can't delete in verify mode!");
    line.options.delete_source = false;
  }
  if (line.options.verify && line.files.has_output) {
    // "outfile" as the usage line names the output argument.
    message_line("an outfile name and verify mode are incompatible!");
    line.error = true;
  }
}

namespace {

// The decompressor's parts of the program both share.
class UnpackProgram : public ProgramParts {
 public:
  const ProgramTexts& texts() const override {
    // The texts keep a bare pointer into this string, so it must be static too and built before
    // them.
    static const std::string version = std::string(VERSION_TEXT) + " " + DATE_TEXT;
    static const ProgramTexts texts{"untarsel", version.c_str(), print_banner, print_usage};
    return texts;
  }

  void read_group(const char* letters) override { read_option_group(letters, line_); }

  // The files are copied in first because check_arguments looks at has_output there. An error left
  // by read_group also refuses the run here, even when both checks pass.
  OptionsVerdict check_options(const FileArguments& files) override {
    line_.files = files;
    check_arguments(line_);
    return line_.error ? OptionsVerdict::refused : OptionsVerdict::go_on;
  }

  const char* input_extension() const override { return COMPRESSED_EXTENSION; }

  int run(const FileArguments& files) override {
    const UnpackOptions& options = line_.options;
    // A lone "-" names no compressed file (nor a place beside it for its
    // correction file), and is not looked for as "-.TR".
    for (const std::string& spec : files.inputs) {
      if (is_standard_stream(spec)) {
        message_line("can't restore from standard input, give a compressed file name!");
        return 1;
      }
    }
    Batch batch;
    // An input that was not found does not stop the others: they are still restored, and only the
    // exit status becomes 1.
    bool missing = false;
    std::vector<std::string> specs = files.inputs;
    if (!collect_inputs(specs, input_extension(), batch, missing)) return 1;
    std::string output_spec = files.output_spec;
    if (!read_output_spec(output_spec)) return 1;
    if (batch.entries.empty()) return missing ? 1 : report_no_inputs(batch, specs[0]);
    const bool to_stdout = files.has_output && is_standard_stream(output_spec);
    // A standard output that was closed at the start reaches only the
    // /dev/null that stands in for it: the audio would be lost.
    if (to_stdout && !options.verify && standard_handle_was_missing(STDOUT_HANDLE)) {
      message_line("can't write to stdout: it was not open!");
      return 1;
    }
    if (!plan_batch_outputs(batch, files.has_output, output_spec, !to_stdout)) return 1;

    OutputGuard guard(compressed_files(), options.overwrite_all);
    const OutputKind kind =
        options.verify ? OutputKind::verify : to_stdout ? OutputKind::standard_output : OutputKind::file;
    // Restored files that all go to standard output follow one another there.
    const unsigned jobs = to_stdout ? 1 : files.jobs;
    // The job keeps a reference to the options, not a copy, so line_ must stay unchanged until
    // run_jobs returns.
    const int status = run_jobs(batch, jobs, guard, [&](const std::string& input, const std::string& entry) {
      UnpackJob names;
      names.input = input;
      names.kind = kind;
      names.output_base = output_base_name(batch.plan, entry, input);
      names.add_extension = batch.plan.append_extension;
      return unpack_file_job(std::move(names), options);
    });
    return missing ? 1 : status;
  }

  UnpackCommandLine line_;
};

}  // namespace

int untarsel_main(int argc, char** argv) {
  UnpackProgram program;
  return program_main(argc, argv, program);
}
