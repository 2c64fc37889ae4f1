// Compression of one source file into a compressed file (and, in hybrid
// mode, a correction file): the questions before anything is replaced, the
// copied RIFF header, the stream header written before and after coding,
// the trailing data, time stamps, the status and result lines, and the
// deletion of the source on request. A file that fails leaves no output
// behind.
#pragma once

#include <string>

#include "common/parallel_batch.h"
#include "common/file_result.h"
#include "compressor/pack_options.h"

struct PackJob {
  std::string input;       // "-" reads standard input
  std::string output;
  std::string correction;  // empty: no correction file
};

// `yes_to_all` starts as -y says and is set by the answer "all" to an
// overwrite question, for the rest of the run.
FileResult pack_file(const PackJob& job, const PackOptions& options, bool& yes_to_all);

// The part of pack_file that comes before anything is created, for a
// parallel batch: the source is opened (and closed again), and outputs that
// would destroy it or each other are refused and existing outputs (or ones
// that `earlier` files will write) asked about. A plan that is done names
// the outputs; the file is then coded by pack_file with every question
// answered.
FilePlan check_pack_file(const PackJob& job, const PackOptions& options, bool& yes_to_all,
                         const PlannedNames& earlier);
