// The scenario loader: any bytes, written as a scenario file, load or fail
// with one of the loader's documented messages.
#include <cstddef>
#include <cstdint>

#include "fuzz/properties.h"
#include "support/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One scratch directory for the life of the process, removed at its exit.
  static const velmora::testing::ScratchDir scratch;
  velmora::fuzz::require(velmora::fuzz::check_scenario_load({data, size}, scratch.path));
  return 0;
}
