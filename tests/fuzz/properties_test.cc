// The fuzz targets' properties (fuzz/properties.h) on every input the
// fuzzers start from (fuzz/inputs.h): the examples, the golden and
// conformance cases, and every input that once made a target fail. So a
// fixed fault stays fixed, and no known scenario or command line breaks a
// property between fuzzing runs.
#include "fuzz/properties.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/inputs.h"
#include "support/files.h"

namespace velmora {
namespace {

TEST(FuzzProperties, HoldOnEveryKnownInput) {
  for (const fuzz::Property& property : fuzz::kProperties) {
    SCOPED_TRACE(property.target);
    std::vector<fuzz::Input> inputs = fuzz::known_inputs(property, VELMORA_SOURCE_DIR);
    EXPECT_FALSE(inputs.empty());
    for (const fuzz::Input& input : inputs) {
      SCOPED_TRACE(input.source + " as " + input.name);
      testing::ScratchDir scratch;
      std::vector<uint8_t> bytes(input.bytes.begin(), input.bytes.end());
      EXPECT_EQ(property.check(bytes, scratch.path), "");
    }
  }
}

}  // namespace
}  // namespace velmora
