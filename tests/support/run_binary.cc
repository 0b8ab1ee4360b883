/*
 * Locates the built velmora programs from build-time macros and runs the sanitized one through
 * run_program.
 */
#include "support/run_binary.h"

namespace velmora::testing {

std::string velmora_binary() { return VELMORA_BIN; }

std::string unsanitized_velmora_binary() { return VELMORA_UNSANITIZED_BIN; }

RunResult run_velmora(const std::vector<std::string>& args, const std::string& cwd,
                      const RunSetup& setup) {
  return run_program(velmora_binary(), args, cwd, setup);
}

}  // namespace velmora::testing
