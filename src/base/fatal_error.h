// FatalError is the one failure the program knows: every error of loading or
// running a scenario throws it, and the program entry prints its message in
// full (NUL bytes included) after "Fatal error: exception " and exits with 2.
#pragma once

#include <string>

namespace velmora {

struct FatalError {
  std::string message;
};

}  // namespace velmora
