#pragma once
// The two ways the command runs: every output to standard output, or one
// output file per text into a folder, converted in parallel.
#include "kirune/cli/commands.h"

namespace kirune::cli {

// Writes `fail`'s line "kirune: <line>" to stderr and returns 2.
int fail(std::string_view line);

// Standard-output mode, also for -o FILE and books named NAME.epub: every
// input is read and decoded before anything is written, so an unusable one
// (status 2, one line) leaves no output behind.
int run_to_stdout(const Request& request);

// Batch mode (-o DIR): status 0 when every text converted, 1 when some
// failed (one line each, the rest carried on), 2 when DIR is unusable.
int run_batch(const Request& request);

// `kirune check`: status 1 when a text has an error (or, with --werror, a
// warning), 2 when an input is unusable (the others are still checked), 0
// otherwise.
int run_check(const Request& request);

}  // namespace kirune::cli
