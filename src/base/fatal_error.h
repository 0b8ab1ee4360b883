// FatalError is the one failure the program knows: every error of loading or
// running a scenario throws it, and the programs' entries print its message
// in full (NUL bytes included) after "Fatal error: exception " and exit with
// 2 (base/stream.h's fatal).
// A step that may run out of memory runs inside `during`, so that failure
// too says which step it stopped.
#pragma once

#include <new>
#include <string>
#include <string_view>

namespace velmora {

struct FatalError {
  std::string message;
};

// Runs `step()`; std::bad_alloc from it becomes FatalError
// "<what>: out of memory".
template <class Step>
decltype(auto) during(std::string_view what, Step&& step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    throw FatalError{std::string(what) + ": out of memory"};
  }
}

}  // namespace velmora
