/*
 * Escapes one CSV field.
 */
#include "core/text.h"

namespace velmora {

std::string csv_escape(std::string_view text) {
  if (text.find_first_of(",\"\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    // Each quote is written twice, so a"b becomes "a""b" inside the enclosing quotes.
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace velmora
