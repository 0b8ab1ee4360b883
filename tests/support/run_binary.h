// Test support, for the tests only: the built velmora programs (their paths
// come from the build, see tests/CMakeLists.txt) and running them.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"

namespace velmora::testing {

// The built program's path.
std::string velmora_binary();

// The same program built without sanitizers, for runs under an address-space
// limit (see tests/CMakeLists.txt).
std::string unsanitized_velmora_binary();

// run_program with the built velmora.
RunResult run_velmora(const std::vector<std::string>& args, const std::string& cwd,
                      const RunSetup& setup = {});

}  // namespace velmora::testing
