// The command line: any bytes, split at NUL bytes into arguments, give a run
// request, help or a usage error.
#include <cstddef>
#include <cstdint>

#include "fuzz/properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Parsing the command line touches no file, so no scratch directory.
  velmora::fuzz::require(velmora::fuzz::check_command_line({data, size}, ""));
  return 0;
}
