// A bounded run: a scenario that loads, cut to a few dozen ticks, runs end to
// end twice with the same bytes, or fails the same way with nothing published.
#include <cstddef>
#include <cstdint>

#include "fuzz/properties.h"
#include "support/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One scratch directory for the life of the process, removed at its exit.
  static const velmora::testing::ScratchDir scratch;
  velmora::fuzz::require(velmora::fuzz::check_bounded_run({data, size}, scratch.path));
  return 0;
}
