// Writes a fuzz target's seeds (fuzz/inputs.h) into a directory, one file per
// input under its name, so the fuzzers start from exactly the inputs the tests
// check. Usage: write_seeds PROJECT_DIR TARGET DIR (DIR exists).
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "fuzz/inputs.h"
#include "fuzz/properties.h"
#include "support/files.h"

namespace fuzz = velmora::fuzz;

int main(int argc, char** argv) {
  if (argc == 4) {
    for (const fuzz::Property& property : fuzz::kProperties) {
      if (property.target != argv[2]) continue;
      try {
        for (const fuzz::Input& input : fuzz::known_inputs(property, argv[1])) {
          velmora::testing::write_file(std::string(argv[3]) + "/" + input.name, input.bytes);
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "write_seeds: %s\n", e.what());
        return 1;
      }
      return 0;
    }
  }
  std::fprintf(stderr, "usage: write_seeds PROJECT_DIR TARGET DIR\n");
  return 2;
}
