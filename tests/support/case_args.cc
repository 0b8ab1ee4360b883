/*
 * Turns a case's args text into arguments. It splits the text at each newline, then replaces
 * {scenario} and then {out} in each piece.
 */
#include "support/case_args.h"

namespace velmora::testing {
namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The next search starts after the inserted text, so a replacement that contains the pattern is
  // not expanded again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::vector<std::string> case_arguments(std::string_view args_text, std::string_view scenario,
                                        std::string_view out) {
  std::vector<std::string> args;
  for (size_t at = 0; at < args_text.size();) {
    size_t end = args_text.find('\n', at);
    if (end == std::string_view::npos) end = args_text.size();
    std::string arg(args_text.substr(at, end - at));
    args.push_back(replace_all(replace_all(std::move(arg), "{scenario}", scenario), "{out}", out));
    // A final newline moves at to the end, so it adds no trailing empty argument, and empty text
    // gives none.
    at = end + 1;
  }
  return args;
}

}  // namespace velmora::testing
