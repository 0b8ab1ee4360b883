/*
 * Appends JSON pieces for summary.json to a caller's string. The caller assembles the objects, and
 * append_json_key chooses the comma from the string's last character.
 */
#include "base/json_text.h"

#include <charconv>
#include <cmath>

#include "base/text.h"

namespace velmora {
namespace {

std::string_view format_general(char* first, char* last, double value, int precision) {
  std::to_chars_result r = std::to_chars(first, last, value, std::chars_format::general, precision);
  return std::string_view(first, static_cast<size_t>(r.ptr - first));
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Runs of characters that need no escape (all of most texts) go in whole.
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    // Bytes 0x80 and above pass through, so UTF-8 is copied byte for byte; only control bytes, the
    // quote, the backslash and DEL end a plain run.
    if (byte >= 0x20 && byte != '"' && byte != '\\' && byte != 0x7f) continue;
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    switch (byte) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      default:  // the other control characters and DEL
        out.append("\\u00");
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xf]);
    }
  }
  out.append(text.substr(plain));
  out.push_back('"');
}

void append_json_int(std::string& out, int64_t value) { append_int(out, value); }

void append_json_double(std::string& out, double value) {
  if (std::isnan(value)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(value)) {
    out.append(value > 0 ? "Infinity" : "-Infinity");
    return;
  }
  char digits[40];
  std::string_view text = format_general(digits, digits + sizeof digits, value, 16);
  double back = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), back);
  // Sixteen digits give the shorter text when they read back to the same double, as 0.1 does;
  // otherwise 17 digits are used, which always round-trip.
  if (back != value) text = format_general(digits, digits + sizeof digits, value, 17);
  out.append(text);
  // Text made only of a sign and digits would read as an integer, so 3.0 prints as 3.0, while
  // 1e+20 keeps its exponent.
  if (text.find_first_not_of("-0123456789") == std::string_view::npos) out.append(".0");
}

void append_json_key(std::string& out, std::string_view key) {
  // The comma is left out only at the start or right after '{', so a key must follow '{' or a
  // complete value.
  if (!out.empty() && out.back() != '{') out.push_back(',');
  append_json_string(out, key);
  out.push_back(':');
}

}  // namespace velmora
