#pragma once
// Files in and out: whole-file reads with a size cap (kirune/input.h), and
// output files that appear only complete (kirune/output.h). Implemented in
// files.cpp, which the WebAssembly build leaves out.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "kirune/input.h"
#include "kirune/output.h"

namespace kirune::io {

// The public names (kirune/input.h, kirune/output.h), as io/, the command
// and the tests write them.
using ByteBuffer = kirune::FileBytes;
using kirune::AtomicFile;
using kirune::guard_outputs_against_interrupts;
using kirune::output_file_mode;
using kirune::read_file;
using kirune::StandardOutput;

}  // namespace kirune::io
