#include "core/text.h"

#include <charconv>

namespace velmora {

void append_int(std::string& out, int64_t value) {
  char digits[24];
  std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, r.ptr);
}

void append_fixed(std::string& out, double value, int decimals) {
  // The largest double has 309 integral digits.
  char digits[400];
  std::to_chars_result r =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  out.append(digits, r.ptr);
}

void append_csv_field(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

std::string csv_escape(std::string_view text) {
  std::string out;
  append_csv_field(out, text);
  return out;
}

}  // namespace velmora
