/*
 * Turns option letters into pack settings, checks how they combine, and builds one pack job per
 * input for the shared batch runner. program_main drives PackProgram: read_group collects settings
 * and error flags in line_, check_options turns those flags into a verdict, and run plans the
 * outputs and starts the jobs. Errors are recorded rather than acted on at once, so one call can
 * report several of them. The checks come after the last letter because options may be given in
 * any order.
 */
#include "compressor/command_line.h"

#include <cctype>
#include <cstdio>

#include "common/console.h"
#include "common/file_job.h"
#include "common/file_names.h"
#include "common/file_rules.h"
#include "common/inputs.h"
#include "common/program.h"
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

void print_usage(FILE* to) {
  for (const char* line : USAGE) std::fprintf(to, "%s\n", line);
  std::fflush(to);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A signed decimal number starting at `p`. Without digits the value is 0
// and `p` stays where it was; otherwise it moves past the last digit.
// Values are held at a billion, far outside every accepted range.
int32_t read_number(const char*& p) {
  // The scan runs on a copy, so a sign without digits is not consumed: for "-x" the result is 0
  // and the caller still sees the '-'.
  const char* q = p;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  if (!is_digit(*q)) return 0;
  int32_t value = 0;
  // The test comes before the multiplication, so int32_t can't overflow: 99999999 may still grow
  // to 999999999, while 123456789 followed by another digit becomes 1000000000 and stays there.
  for (; is_digit(*q); ++q) value = value >= 100000000 ? 1000000000 : value * 10 + (*q - '0');
  p = q;
  return negative ? -value : value;
}

bool is_fast(CompressionMode mode) { return mode == CompressionMode::fast || mode == CompressionMode::very_fast; }

// -j and -s take 0 or 1 and leave their setting decided.
void read_switch(int32_t n, std::optional<bool>& setting, const char* refusal, PackCommandLine& line) {
  // A letter without digits reads as 0, so a bare -j means -j0. The optional keeps "set to 0"
  // apart from "not given", which check_arguments relies on for -s.
  if (n == 0 || n == 1) {
    setting = n == 1;
  } else {
    message_line("%s", refusal);
    line.error = true;
  }
}

// Letters may be run together, with numbers between them. A refused letter or value sets
// line.error and the loop goes on, so later mistakes in the group are reported too.
void read_option_group(const char* p, PackCommandLine& line) {
  PackOptions& o = line.options;
  for (; *p != 0; ++p) {
    const char letter = *p;
    switch (std::tolower(static_cast<unsigned char>(letter))) {
      case 'b': {
        int32_t n = read_number(++p);
        // The loop's own ++p follows, so step back onto the last character used. In "b320h"
        // read_number stops at 'h', this returns to '0', and the loop moves on to 'h'. With "b" at
        // the end of the group, leaving this out would carry p past the terminating zero.
        --p;
        if (n < 4 || n > 4800) {
          message_line("hybrid spec must be 4 to 4800!");
          line.error = true;
        }
        // Both units share one field without overlapping: bits per sample 4 to 23 become 1 to 20,
        // and kbps values from 24 up stay as they are.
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
        // mode holds only the latest choice, so the clash is noted in a flag of its own here and
        // under 'h', whichever letter comes first.
        if (o.mode == CompressionMode::high) line.fast_and_high = true;
        // The second f raises fast to very fast, whether typed as -ff or as -f -f; further ones
        // change nothing.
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
          // Mono wins in either order: -r1 replaces an earlier -r2, and -r2 leaves an earlier -r1
          // alone.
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
  // Roles depend on whether -r was given, so they are assigned only after the whole list has been
  // read.
  assign_file_roles(line.files, is_raw(line.options) ? nullptr : WAVE_EXTENSION);
}

void check_arguments(PackCommandLine& line) {
  const PackOptions& o = line.options;
  // No return here: the hybrid checks below still run and can add their own message.
  if (line.fast_and_high) {
    message_line("high and fast modes are mutually exclusive!");
    line.error = true;
  }
  if (is_hybrid(o)) {
    if (is_raw(o) && !o.yes_to_all) {
      console_text("are you sure you want to use hybrid mode with raw files? ");
      bool automatic = false;
      // Only 'n' holds the run back; 'y' and 'a' both let it go on.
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
    // noise_shaping is tested for being set, not for its value, so -s0 without -b is refused just
    // like -s1.
    message_line("-s, -n and -c options are for hybrid mode (-b) only!");
    line.error = true;
  }
}

namespace {

// The compressor's parts of the program both share.
class PackProgram : public ProgramParts {
 public:
  const ProgramTexts& texts() const override {
    // ProgramTexts keeps only a pointer to the characters, so the joined string must be static as
    // well and be built before texts.
    static const std::string version = std::string(VERSION_TEXT) + " " + DATE_TEXT;
    static const ProgramTexts texts{"tarsel", version.c_str(), print_banner, print_usage};
    return texts;
  }

  void read_group(const char* letters) override { read_option_group(letters, line_); }

  OptionsVerdict check_options(const FileArguments&) override {
    check_arguments(line_);
    // An error outranks a declined question, so a run with both exits with 1, not 0.
    if (line_.error) return OptionsVerdict::refused;
    return line_.declined ? OptionsVerdict::declined : OptionsVerdict::go_on;
  }

  const char* input_extension() const override { return is_raw(line_.options) ? nullptr : WAVE_EXTENSION; }

  int run(const FileArguments& files) override {
    const PackOptions& options = line_.options;
    Batch batch;
    // Kept apart from the batch status: the inputs that were found are still coded, but the run
    // then returns 1 even if all of them succeed.
    bool missing = false;
    std::vector<std::string> specs = files.inputs;
    if (!collect_inputs(specs, input_extension(), batch, missing)) return 1;
    std::string output_spec = files.output_spec;
    if (!read_output_spec(output_spec)) return 1;
    if (files.has_output && is_standard_stream(output_spec)) {
      // The stream header is written again once the audio is coded, which
      // needs an output that can seek back to it.
      message_line("can't write a compressed file to standard output, give an output file name!");
      return 1;
    }
    if (batch.entries.empty()) return missing ? 1 : report_no_inputs(batch, specs[0]);
    if (!plan_batch_outputs(batch, files.has_output, output_spec, true)) return 1;
    // A name made from "-" would be "-.TR", which rm and untarsel then take
    // for options: standard input needs an output name of its own (also
    // into a directory, and so never among several inputs).
    const bool stdin_named = batch.plan.has_spec && !batch.plan.is_path && batch.entries.size() == 1;
    // Every entry is checked before run_jobs is called, so this refusal comes before any job is
    // made.
    for (const std::string& entry : batch.entries) {
      if (is_standard_stream(entry) && !stdin_named) {
        message_line("can't name a compressed file after standard input, give an output file name!");
        return 1;
      }
    }
    OutputGuard guard(wave_files(), options.yes_to_all);
    // Called once for each entry that gets its turn, on the calling thread even in a parallel
    // batch. Capturing by reference works because run_jobs returns only after its workers have
    // been joined.
    const int status = run_jobs(batch, files.jobs, guard, [&](const std::string& input, const std::string& entry) {
      PackJob names;
      names.input = input;
      names.output = output_name(batch.plan, entry, input);
      // The correction name is derived from the output name, so names.output has to be filled in
      // first.
      if (options.correction) names.correction = correction_name(names.output);
      return pack_file_job(std::move(names), options);
    });
    return missing ? 1 : status;
  }

  // Gathers settings and flags across all read_group calls; check_options and run read it
  // afterwards.
  PackCommandLine line_;
};

}  // namespace

int tarsel_main(int argc, char** argv) {
  PackProgram program;
  return program_main(argc, argv, program);
}
