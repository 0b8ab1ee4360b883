// The scenario checker: any bytes, as a scenario's text, give findings placed
// inside the text, or an error about the whole file.
#include <cstddef>
#include <cstdint>

#include "fuzz/properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The checker reads the text from memory, so no scratch directory.
  velmora::fuzz::require(velmora::fuzz::check_scenario_check({data, size}, ""));
  return 0;
}
