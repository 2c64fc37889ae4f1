#include "compressor/command_line.h"

#include <cctype>
#include <cstdio>

#include "common/console.h"
#include "common/file_calls.h"
#include "common/file_names.h"
#include "common/list_files.h"
#include "common/wildcards.h"
#include "compressor/output_names.h"
#include "compressor/pack_file.h"
#include "format/stream_header.h"

namespace {

void print_banner() {
  console_text("\n    TARSEL  Hybrid Lossless Wavefile Compressor  OS2 Version %s %s\n", "3.4o",
               "04-04-04");
  console_text("    Packs wave files into .tr files that restore to them byte for byte\n\n");
}

const char* const USAGE[] = {
    " Usage:   TARSEL [-options] [@]infile[.wav]|- [[@]outfile[.tr]|outpath]",
    "             (infile may contain wildcards: ?,*)",
    "",
    " Options: -bn = enable hybrid compression, 'n' is kbits/second (kbps)",
    "             (n = 24-4800) or bits/sample (n = 4-23); otherwise default",
    "             operation is pure lossless compression",
    "          -c  = create correction file (.trc) for hybrid mode",
    "          -d  = delete source file if successful (use with caution!)",
    "          -f (or -ff) = fast (or very fast) lossless compression",
    "          -jn = joint-stereo override (where applicable, 0=LR/1=MS)",
    "          -h  = high quality (best compression in all modes, but slower)",
    "          -n  = calculate average and peak quantization noise (hybrid only)",
    "          -rn = raw mode for non-wav files (1=mono/2=stereo)",
    "          -sn = noise shaping override (hybrid only, 0=off/1=1st order)",
    "          -t  = copy input file's time stamp to output file",
    "          -y  = yes to all warnings (use with caution!)",
    "",
    " Tarsel packs 16 to 24-bit PCM wave files; untarsel restores them exactly.",
};

void print_usage() {
  for (const char* line : USAGE) std::printf("%s\n", line);
  std::fflush(stdout);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A signed decimal number starting at `p`. Without digits the value is 0
// and `p` stays where it was; otherwise it moves past the last digit.
// Values are held at a billion, far outside every accepted range.
int32_t read_number(const char*& p) {
  const char* q = p;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  if (!is_digit(*q)) return 0;
  int32_t value = 0;
  for (; is_digit(*q); ++q) value = value >= 100000000 ? 1000000000 : value * 10 + (*q - '0');
  p = q;
  return negative ? -value : value;
}

void read_option_group(const char* p, CommandLine& line) {
  for (; *p != 0; ++p) {
    const char letter = *p;
    switch (std::tolower(static_cast<unsigned char>(letter))) {
      case 'b': {
        int32_t n = read_number(++p);
        --p;
        if (n < 4 || n > 4800) {
          message_line("hybrid spec must be 4 to 4800!");
          line.error = true;
        }
        line.hybrid_spec = n < 24 ? n - 3 : n;
        break;
      }
      case 'c':
        line.settings |= FLAG_CORRECTION;
        break;
      case 'd':
        line.delete_source = true;
        break;
      case 'f':
        line.settings |= (line.settings & FLAG_FAST) ? FLAG_VERY_FAST : FLAG_FAST;
        break;
      case 'h':
        line.settings |= FLAG_PASSES;
        break;
      case 'j':
      case 's': {
        const bool joint = std::tolower(static_cast<unsigned char>(letter)) == 'j';
        const uint32_t set_bit = joint ? OPT_JOINT_SET : OPT_SHAPE_SET;
        const uint32_t flag = joint ? FLAG_JOINT_STEREO : FLAG_SHAPE_NOISE;
        int32_t n = read_number(++p);
        --p;
        if (n == 0) {
          line.settings = (line.settings | set_bit) & ~flag;
        } else if (n == 1) {
          line.settings |= set_bit | flag;
        } else {
          message_line(joint ? "-j0 or -j1 only!" : "-s0 or -s1 only!");
          line.error = true;
        }
        break;
      }
      case 'n':
        line.settings |= FLAG_CALC_NOISE;
        break;
      case 'r': {
        int32_t n = read_number(++p);
        --p;
        if (n == 1) {
          line.settings |= FLAG_RAW | FLAG_MONO;
        } else if (n == 2) {
          line.settings |= FLAG_RAW;
        } else {
          message_line("-r1 or -r2 only!");
          line.error = true;
        }
        break;
      }
      case 't':
        line.settings |= OPT_COPY_TIME;
        break;
      case 'y':
        line.yes_to_all = true;
        break;
      default:
        message_line("illegal option: %c !", letter);
        line.error = true;
        break;
    }
  }
}

// Where the sources of a run come from, and how each one is named.
struct SourceList {
  std::vector<std::string> entries;
  bool from_list = false;
};

}  // namespace

void read_arguments(const std::vector<std::string>& args, CommandLine& line) {
  for (const std::string& arg : args) {
    if (arg.size() >= 2 && arg[0] == '-') {
      read_option_group(arg.c_str() + 1, line);
    } else if (!line.has_input) {
      line.input_spec = arg;
      line.has_input = true;
    } else if (!line.has_output) {
      line.output_spec = arg;
      line.has_output = true;
    } else {
      message_line("extra unknown argument: %s !", arg.c_str());
      line.error = true;
    }
  }
}

void check_arguments(CommandLine& line) {
  if ((line.settings & FLAG_FAST) && (line.settings & FLAG_PASSES)) {
    message_line("high and fast modes are mutually exclusive!");
    line.error = true;
  }
  if (line.hybrid_spec != 0) {
    if ((line.settings & FLAG_RAW) && !line.yes_to_all) {
      console_text("are you sure you want to use hybrid mode with raw files? ");
      bool automatic = false;
      if (ask_yes_no_all(&automatic) == 'n') {
        // Typed, it is the user's choice; without a terminal nobody chose.
        if (automatic)
          line.error = true;
        else
          line.declined = true;
      }
    }
  } else if (line.settings & (OPT_SHAPE_SET | FLAG_CORRECTION | FLAG_CALC_NOISE)) {
    message_line("-s, -n and -c options are for hybrid mode (-b) only!");
    line.error = true;
  }
}

int tarsel_main(int argc, char** argv) {
  open_missing_standard_handles();
  install_break_handlers();
  print_banner();

  CommandLine line;
  read_arguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), line);
  clear_break();
  check_arguments(line);
  if (!line.has_input) {
    // The usage text answers a bare call; after a refused option it still
    // shows, but the run failed.
    print_usage();
    return line.error ? 1 : 0;
  }
  if (line.error) return 1;
  if (line.declined) return 0;

  // The sources.
  SourceList sources;
  std::string input_spec = line.input_spec;
  if (input_spec[0] == '@') {
    std::string list_name = input_spec.substr(1);
    if (!read_name_list(list_name, sources.entries)) {
      message_line("file %s not found!", list_name.c_str());
      return 1;
    }
    sources.from_list = true;
  } else if (input_spec[0] == '-') {
    sources.entries.push_back("-");
  } else {
    if (!(line.settings & FLAG_RAW)) input_spec = with_default_extension(input_spec);
    for (const FoundEntry& found : find_matching_files(input_spec))
      if (!found.is_directory) sources.entries.push_back(found.name);
  }

  // The output argument.
  std::string output_spec = line.output_spec;
  if (line.has_output && !output_spec.empty() && output_spec[0] == '@') {
    std::string list_name = output_spec.substr(1);
    if (!read_first_name(list_name, output_spec)) {
      message_line("file %s not found!", list_name.c_str());
      return 1;
    }
    if (output_spec.empty()) {
      message_line("output spec file is empty!");
      return 1;
    }
  }
  if (sources.entries.empty()) {
    if (sources.from_list || has_wildcards(input_spec)) {
      message_line("nothing to do!");
      return 0;
    }
    message_line("file %s not found!", input_spec.c_str());
    return 1;
  }
  const bool is_path = line.has_output && check_output_path(output_spec);
  if (sources.entries.size() > 1 && line.has_output && !is_path) {
    message_line("%s is not a valid output path", output_spec.c_str());
    return 1;
  }
  const OutputPlan plan = plan_outputs(line.has_output, output_spec, is_path);

  PackSession session;
  session.yes_to_all = line.yes_to_all;
  bool failed = false;
  const std::string directory = directory_part(input_spec);
  for (const std::string& entry : sources.entries) {
    if (check_break(false)) {
      failed = true;
      break;
    }
    PackJob job;
    job.input = sources.from_list ? entry : input_spec[0] == '-' ? "-" : directory + entry;
    job.output = output_name(plan, entry, job.input);
    if (line.settings & FLAG_CORRECTION) job.correction = correction_name(job.output);
    job.hybrid_spec = line.hybrid_spec;
    job.settings = line.settings;
    if (sources.entries.size() > 1) console_text("\n%s:\n", job.input.c_str());

    int result = pack_file(job, session);
    if (result == 2) {
      failed = true;
      break;
    }
    if (result == 1 && !session.declined_at_terminal) failed = true;
    if (result == 0 && line.delete_source) {
      // Standard input names no file to delete.
      bool deleted = job.input[0] != '-' && delete_file(job.input);
      message_line("%s source file %s", deleted ? "deleted" : "can't delete", job.input.c_str());
      if (!deleted) failed = true;
    }
  }
  return failed ? 1 : 0;
}
