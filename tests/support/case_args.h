// Test support: the arguments of a golden or conformance case. Its args file
// holds one argument a line (an empty line is an empty argument); {scenario}
// stands for the case's scenario file and {out} for its output directory,
// wherever they appear in an argument.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

std::vector<std::string> case_arguments(std::string_view args_text, std::string_view scenario,
                                        std::string_view out);

}  // namespace velmora::testing
