// How a program's command line ends the program before it runs anything:
// with a text for each standard stream and an exit status. Both programs'
// command lines end through these, so help and usage errors have one form:
// help is the usage text on standard output with status 0; a usage error is
// the invocation name, a colon, the problem on one line, then the usage text,
// on standard error with status 2. `Outcome` is a command line's outcome,
// with `status`, `out_text` and `err_text`.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace velmora {

// The status of a command line the program cannot run.
inline constexpr int kUsageStatus = 2;

template <typename Outcome>
Outcome exit_with(int status, std::string out_text, std::string err_text) {
  Outcome outcome;
  outcome.status = status;
  outcome.out_text = std::move(out_text);
  outcome.err_text = std::move(err_text);
  return outcome;
}

// A program's usage, for ending its command line.
template <typename Outcome>
struct Usage {
  std::string_view prog;  // the invocation name
  std::string_view text;  // the usage text, every line ended by a line feed

  Outcome help() const { return exit_with<Outcome>(0, std::string(text), ""); }

  // "<prog>: <problem>\n" and the usage text.
  Outcome error(std::string_view problem) const {
    std::string err(prog);
    err.append(": ").append(problem).append("\n").append(text);
    return exit_with<Outcome>(kUsageStatus, "", std::move(err));
  }
};

}  // namespace velmora
