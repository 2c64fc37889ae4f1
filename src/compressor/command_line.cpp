#include "compressor/command_line.h"

#include <cctype>
#include <cstdio>

#include "common/console.h"
#include "common/file_names.h"
#include "common/file_rules.h"
#include "compressor/output_names.h"
#include "compressor/pack_file.h"

namespace {

constexpr const char* VERSION_TEXT = "3.4o";
constexpr const char* DATE_TEXT = "04-04-04";

void print_banner() {
  console_text("\n    TARSEL  Hybrid Lossless Wavefile Compressor  OS2 Version %s %s\n", VERSION_TEXT,
               DATE_TEXT);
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
    " --jobs=n codes n files at once (0 = one per core); man tarsel tells more.",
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

bool is_fast(CompressionMode mode) { return mode == CompressionMode::fast || mode == CompressionMode::very_fast; }

// -j and -s take 0 or 1 and leave their setting decided.
void read_switch(int32_t n, std::optional<bool>& setting, const char* refusal, PackCommandLine& line) {
  if (n == 0 || n == 1) {
    setting = n == 1;
  } else {
    message_line("%s", refusal);
    line.error = true;
  }
}

void read_option_group(const char* p, PackCommandLine& line) {
  PackOptions& o = line.options;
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
        o.hybrid_spec = n < 24 ? n - 3 : n;
        break;
      }
      case 'c':
        o.correction = true;
        break;
      case 'd':
        o.delete_source = true;
        break;
      case 'f':
        if (o.mode == CompressionMode::high) line.fast_and_high = true;
        o.mode = is_fast(o.mode) ? CompressionMode::very_fast : CompressionMode::fast;
        break;
      case 'h':
        if (is_fast(o.mode)) line.fast_and_high = true;
        o.mode = CompressionMode::high;
        break;
      case 'j':
        read_switch(read_number(++p), o.joint_stereo, "-j0 or -j1 only!", line);
        --p;
        break;
      case 's':
        read_switch(read_number(++p), o.noise_shaping, "-s0 or -s1 only!", line);
        --p;
        break;
      case 'n':
        o.calc_noise = true;
        break;
      case 'r': {
        int32_t n = read_number(++p);
        --p;
        if (n == 1) {
          o.raw = RawInput::mono;
        } else if (n == 2) {
          if (o.raw != RawInput::mono) o.raw = RawInput::stereo;
        } else {
          message_line("-r1 or -r2 only!");
          line.error = true;
        }
        break;
      }
      case 't':
        o.copy_time = true;
        break;
      case 'y':
        o.yes_to_all = true;
        break;
      default:
        message_line("illegal option: %c !", letter);
        line.error = true;
        break;
    }
  }
}

}  // namespace

void read_arguments(const std::vector<std::string>& args, PackCommandLine& line) {
  if (!read_argument_list(args, line.files, [&](const char* letters) { read_option_group(letters, line); }))
    line.error = true;
}

void check_arguments(PackCommandLine& line) {
  const PackOptions& o = line.options;
  if (line.fast_and_high) {
    message_line("high and fast modes are mutually exclusive!");
    line.error = true;
  }
  if (is_hybrid(o)) {
    if (is_raw(o) && !o.yes_to_all) {
      console_text("are you sure you want to use hybrid mode with raw files? ");
      bool automatic = false;
      if (ask_yes_no_all(&automatic) == 'n') {
        // Typed, it is the user's choice; without a terminal nobody chose.
        if (automatic) {
          message_line("no answer from a terminal: nothing compressed (-y answers yes)");
          line.error = true;
        } else {
          line.declined = true;
        }
      }
    }
  } else if (o.noise_shaping || o.correction || o.calc_noise) {
    message_line("-s, -n and -c options are for hybrid mode (-b) only!");
    line.error = true;
  }
}

int tarsel_main(int argc, char** argv) {
  static const std::string version = std::string(VERSION_TEXT) + " " + DATE_TEXT;
  const ProgramTexts texts{"tarsel", version.c_str(), print_banner, print_usage};
  bool answered = false;
  std::vector<std::string> args = start_program(argc, argv, texts, answered);
  if (answered) return 0;
  PackCommandLine line;
  read_arguments(args, line);
  check_arguments(line);
  if (!line.files.has_input) {
    // The usage text answers a bare call; after a refused option it still
    // shows, but the run failed.
    print_usage();
    return line.error ? 1 : 0;
  }
  if (line.error) return 1;
  if (line.declined) return 0;
  const PackOptions& options = line.options;

  Batch batch;
  std::string input_spec = line.files.input_spec;
  if (is_standard_stream(input_spec)) {
    batch.entries.push_back(input_spec);  // standard input
  } else if (!find_inputs(input_spec, is_raw(options) ? nullptr : WAVE_EXTENSION, batch)) {
    return 1;
  }
  std::string output_spec = line.files.output_spec;
  if (!read_output_spec(output_spec)) return 1;
  if (line.files.has_output && is_standard_stream(output_spec)) {
    // The stream header is written again once the audio is coded, which
    // needs an output that can seek back to it.
    message_line("can't write a compressed file to standard output, give an output file name!");
    return 1;
  }
  if (batch.entries.empty()) return report_no_inputs(batch, input_spec);
  if (!plan_batch_outputs(batch, line.files.has_output, output_spec, true)) return 1;
  // A name made from "-" would be "-.TR", which rm and untarsel then take
  // for options: standard input needs an output name of its own (also into
  // a directory).
  if (is_standard_stream(input_spec) && (!batch.plan.has_spec || batch.plan.is_path)) {
    message_line("can't name a compressed file after standard input, give an output file name!");
    return 1;
  }

  const auto job_for = [&](const std::string& input, const std::string& entry) {
    PackJob job;
    job.input = input;
    job.output = output_name(batch.plan, entry, input);
    if (options.correction) job.correction = correction_name(job.output);
    return job;
  };
  FileWork work;
  work.run = [&](const std::string& input, const std::string& entry, bool& yes_to_all) {
    return pack_file(job_for(input, entry), options, yes_to_all);
  };
  work.check = [&](const std::string& input, const std::string& entry, bool& yes_to_all,
                   const PlannedNames& earlier) {
    return check_pack_file(job_for(input, entry), options, yes_to_all, earlier);
  };
  return run_files(batch, line.files.jobs, options.yes_to_all, work);
}
