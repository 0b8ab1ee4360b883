// The inputs each fuzz target starts from, and on which the tests check its
// property: the example scenarios (examples/*.json but the sweep files), the
// golden cases (tests/golden/cases/NAME/), the conformance cases when
// ../shared/conformance sits beside the project, and the inputs kept under
// tests/fuzz_regressions/TARGET/.
//
// A target that reads scenario text gets each scenario file's bytes. The
// command-line target gets each case's own arguments (its args file) and a
// few argument lists around each scenario's path, one for each way a command
// line can end. Kept inputs come as they are. The order is fixed, names are
// unique, and the same bytes come once, under the first name they had.
// Missing examples or golden cases throw: that is a broken tree, not an
// empty set of inputs.
#pragma once

#include <string>
#include <vector>

#include "fuzz/properties.h"

namespace velmora::fuzz {

struct Input {
  std::string name;    // a file name: "example-default.json", "golden-help.args", "kept-X"
  std::string source;  // the file it was made from
  std::string bytes;
};

std::vector<Input> known_inputs(const Property& property, const std::string& project_dir);

}  // namespace velmora::fuzz
