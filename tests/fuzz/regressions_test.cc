// Every input that ever made a fuzz target fail, kept under
// tests/fuzz_regressions/<target>/ and checked again with that target's own
// property, so a fixed fault stays fixed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/properties.h"
#include "support/files.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(FuzzRegressions, KeptInputsHoldTheirTargetsProperty) {
  for (const fuzz::Property& property : fuzz::kProperties) {
    fs::path dir = fs::path(VELMORA_FUZZ_REGRESSIONS_DIR) / property.target;
    if (!fs::is_directory(dir)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      SCOPED_TRACE(entry.path().string());
      std::string input = testing::read_file(entry.path().string());
      std::vector<uint8_t> bytes(input.begin(), input.end());
      testing::ScratchDir scratch;
      EXPECT_EQ(property.check(bytes, scratch.path), "");
    }
  }
}

}  // namespace
}  // namespace velmora
