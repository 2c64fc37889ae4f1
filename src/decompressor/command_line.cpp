#include "decompressor/command_line.h"

#include <cctype>
#include <cstdio>

#include "common/console.h"
#include "common/file_calls.h"
#include "common/file_names.h"
#include "common/file_rules.h"
#include "decompressor/unpack_file.h"

namespace {

constexpr const char* VERSION_TEXT = "3.4o";
constexpr const char* DATE_TEXT = "04-04-04";

void print_banner() {
  console_text("\n      UNTARSEL  Hybrid Lossless Wavefile Decompressor  OS2 Version %s %s\n", VERSION_TEXT,
               DATE_TEXT);
  console_text("      Restores .tr files to the exact wave files they were made from\n\n");
}

void print_usage() {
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
      stdout);
  std::fflush(stdout);
}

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

void read_arguments(const std::vector<std::string>& args, UnpackCommandLine& line) {
  if (!read_argument_list(args, line.files, [&](const char* letters) { read_option_group(letters, line); }))
    line.error = true;
}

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

int untarsel_main(int argc, char** argv) {
  static const std::string version = std::string(VERSION_TEXT) + " " + DATE_TEXT;
  const ProgramTexts texts{"untarsel", version.c_str(), print_banner, print_usage};
  bool answered = false;
  std::vector<std::string> args = start_program(argc, argv, texts, answered);
  if (answered) return 0;
  UnpackCommandLine line;
  read_arguments(args, line);
  check_arguments(line);
  if (!line.files.has_input) {
    print_usage();
    return line.error ? 1 : 0;
  }
  if (line.error) return 1;
  const UnpackOptions& options = line.options;

  Batch batch;
  std::string input_spec = line.files.input_spec;
  // A lone "-" names no compressed file (nor a place beside it for its
  // correction file), and is not looked for as "-.TR".
  if (is_standard_stream(input_spec)) {
    message_line("can't restore from standard input, give a compressed file name!");
    return 1;
  }
  if (!find_inputs(input_spec, COMPRESSED_EXTENSION, batch)) return 1;
  std::string output_spec = line.files.output_spec;
  if (!read_output_spec(output_spec)) return 1;
  if (batch.entries.empty()) return report_no_inputs(batch, input_spec);
  const bool to_stdout = line.files.has_output && is_standard_stream(output_spec);
  // A standard output that was closed at the start reaches only the
  // /dev/null that stands in for it: the audio would be lost.
  if (to_stdout && !options.verify && standard_handle_was_missing(STDOUT_HANDLE)) {
    message_line("can't write to stdout: it was not open!");
    return 1;
  }
  if (!plan_batch_outputs(batch, line.files.has_output, output_spec, !to_stdout)) return 1;

  const auto job_for = [&](const std::string& input, const std::string& entry) {
    UnpackJob job;
    job.input = input;
    job.kind = options.verify ? OutputKind::verify : to_stdout ? OutputKind::standard_output : OutputKind::file;
    job.output_base = output_base_name(batch.plan, entry, input);
    job.add_extension = batch.plan.append_extension;
    return job;
  };
  FileWork work;
  work.run = [&](const std::string& input, const std::string& entry, bool& overwrite_all) {
    return unpack_file(job_for(input, entry), options, overwrite_all);
  };
  work.check = [&](const std::string& input, const std::string& entry, bool& overwrite_all,
                   const PlannedNames& earlier) {
    return check_unpack_file(job_for(input, entry), options, overwrite_all, earlier);
  };
  // Restored files that all go to standard output follow one another there.
  return run_files(batch, to_stdout ? 1 : line.files.jobs, options.overwrite_all, work);
}
