/*
 * Finds the first byte at which a JSON text breaks the loader's rules, walking the text with a
 * loop and a stack of Frame entries rather than recursion. find_json_error switches between
 * wanting a value and wanting what follows one (a ',' or a closing bracket), pushing a frame on
 * '{' or '[' and popping it on the matching close. Strings, numbers and keys are read by helpers
 * that advance Walk::at and return a JsonError on failure. fault_at turns an offset into a line, a
 * column and a key path built from the open frames, and json_error_text formats that result.
 */
#include "scenario/json_error.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/text.h"

namespace velmora {
namespace {

// One open object or array, and where the walk stands in it.
struct Frame {
  bool object = false;
  // Empty until read_key stores a member's key, and cleared again as each next member starts, so a
  // path never names a member already passed.
  std::string key;    // the member's key, in an object
  int64_t index = 0;  // the item's index, in an array
};

// The text, the byte the walk stands at, and the containers still open around it, outermost first.
struct Walk {
  std::string_view text;
  size_t at = 0;
  std::vector<Frame> open;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_space(Walk& w) {
  while (w.at < w.text.size() && is_space(w.text[w.at])) ++w.at;
}

// Frames a path names at each end; between them, "...". A text nested a
// thousand deep would otherwise give a thousand steps.
constexpr size_t kPathEnds = 6;

std::string path_of(const std::vector<Frame>& open) {
  std::string path;
  for (size_t i = 0; i < open.size(); ++i) {
    const Frame& f = open[i];
    // With 15 frames open, frames 0 to 5 are named, then "..." is added, and i jumps to 8; the
    // loop's ++i makes it 9, so frames 9 to 14 (the last six) are named.
    if (open.size() > 2 * kPathEnds && i == kPathEnds) {
      path.append("...");
      i = open.size() - kPathEnds - 1;
      continue;
    }
    if (f.object) {
      if (f.key.empty()) continue;  // no key read yet
      if (!path.empty()) path.push_back('.');
      path.append(f.key);
    } else {
      // An index joins its container with no dot, giving paths such as "points[2]".
      append_text(path, "[", f.index, "]");
    }
  }
  return path;
}

JsonError fault_at(const Walk& w, size_t offset, std::string reason) {
  JsonError f;
  f.offset = offset;
  for (size_t i = 0; i < offset && i < w.text.size(); ++i) {
    if (w.text[i] == '\n') {
      f.line += 1;
      f.column = 1;
    } else {
      f.column += 1;
    }
  }
  f.key_path = path_of(w.open);
  f.reason = std::move(reason);
  return f;
}

// The bytes of one UTF-8 character at `at` (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF); 0 when they are not one.
size_t utf8_length(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c = byte(at);
  // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4.
  // A continuation byte or a byte from 0xF8 up gives 0.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
  if (n == 0 || at + n > text.size()) return 0;
  uint32_t code = n == 1 ? c : n == 2 ? c & 0x1fu : n == 3 ? c & 0x0fu : c & 0x07u;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(at + i) >> 6) != 0x2) return 0;
    code = (code << 6) | (byte(at + i) & 0x3fu);
  }
  // The least code point each length may carry, so an overlong form such as C0 80 (which decodes
  // to 0) is refused.
  constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[n] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return n;
}

std::optional<uint32_t> hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + 4, value, 16);
  if (ec != std::errc{} || end != text.data() + at + 4) return std::nullopt;
  return value;
}

// A string at w.at (its opening quote); its raw text goes to `out`.
std::optional<JsonError> read_string(Walk& w, std::string* out) {
  size_t start = w.at;
  w.at += 1;
  for (;;) {
    if (w.at >= w.text.size()) return fault_at(w, start, "a string that never ends");
    char c = w.text[w.at];
    if (c == '"') {
      // The raw bytes between the quotes, escapes left as written.
      if (out) *out = std::string(w.text.substr(start + 1, w.at - start - 1));
      w.at += 1;
      return std::nullopt;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      return fault_at(w, w.at, "a control character inside a string");
    }
    if (c == '\\') {
      char e = w.at + 1 < w.text.size() ? w.text[w.at + 1] : '\0';
      if (e != 'u') {
        if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos || e == '\0') {
          return fault_at(w, w.at, "an escape JSON does not have");
        }
        w.at += 2;
        continue;
      }
      std::optional<uint32_t> unit = hex4(w.text, w.at + 2);
      if (!unit) return fault_at(w, w.at, "an escape JSON does not have");
      if (*unit >= 0xdc00 && *unit <= 0xdfff) return fault_at(w, w.at, "a lone surrogate escape");
      if (*unit >= 0xd800 && *unit <= 0xdbff) {
        bool paired = w.text.substr(w.at + 6, 2) == "\\u";
        std::optional<uint32_t> low = paired ? hex4(w.text, w.at + 8) : std::nullopt;
        if (!low || *low < 0xdc00 || *low > 0xdfff) {
          return fault_at(w, w.at, "a lone surrogate escape");
        }
        w.at += 12;
        continue;
      }
      w.at += 6;
      continue;
    }
    size_t n = utf8_length(w.text, w.at);
    if (n == 0) return fault_at(w, w.at, "a byte that is not UTF-8");
    w.at += n;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<JsonError> read_number(Walk& w) {
  size_t start = w.at;
  std::string_view t = w.text;
  size_t i = start;
  auto digits = [&] {
    size_t from = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  // Only "-Infinity" reaches this check, since a bare "Infinity" does not start with '-' or a
  // digit and is reported by the value branch instead.
  if (t.substr(i).starts_with("Infinity"))
    return fault_at(w, start, "-Infinity, which JSON does not have");
  // A leading zero stands alone; a digit after it, as in "012", is caught below as malformed.
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return fault_at(w, start, "a malformed number");
  }
  bool integer = true;
  if (i < t.size() && t[i] == '.') {
    ++i;
    integer = false;
    if (!digits()) return fault_at(w, start, "a malformed number");
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    integer = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return fault_at(w, start, "a malformed number");
  }
  if (i < t.size() && is_digit(t[i])) return fault_at(w, start, "a malformed number");
  std::string_view literal = t.substr(start, i - start);
  if (integer) {
    int64_t value = 0;
    // from_chars reports a value beyond the int64 range, such as 9223372036854775808, as an error.
    auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (ec != std::errc{}) {
      return fault_at(w, start, "an integer outside the signed 64-bit range");
    }
  } else {
    // strtod tells overflow (an infinity) from underflow (zero), which the
    // loader takes.
    std::string copy(literal);
    if (std::isinf(std::strtod(copy.c_str(), nullptr))) {
      return fault_at(w, start, "a number too large for a double");
    }
  }
  w.at = i;
  return std::nullopt;
}

// A member's key and colon, with the walk at the key's opening quote.
std::optional<JsonError> read_key(Walk& w) {
  // Clearing first means a fault inside this key is reported under the enclosing object's path.
  w.open.back().key.clear();  // the member before is behind
  if (w.at >= w.text.size()) return fault_at(w, w.at, "the text ends inside an object");
  if (w.text[w.at] != '"') return fault_at(w, w.at, "expected a key in double quotes");
  std::string key;
  if (std::optional<JsonError> f = read_string(w, &key)) return f;
  w.open.back().key = std::move(key);
  skip_space(w);
  if (w.at >= w.text.size() || w.text[w.at] != ':') {
    return fault_at(w, w.at, "expected ':' after the key");
  }
  w.at += 1;
  skip_space(w);
  return std::nullopt;
}

}  // namespace

std::optional<JsonError> find_json_error(std::string_view text, size_t max_depth) {
  Walk w{text, 0, {}};
  // Checked before whitespace is skipped, since the mark can only stand at offset 0.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return fault_at(w, 0, "a UTF-8 byte-order mark, which JSON does not allow");
  }
  skip_space(w);
  bool want_value = true;
  for (;;) {
    if (want_value) {
      if (w.at >= text.size()) return fault_at(w, w.at, "the text ends where a value should be");
      char c = text[w.at];
      if (c == '{' || c == '[') {
        // The depth counts open containers. With max_depth 1024, the bracket that would open the
        // 1025th level is the fault.
        if (w.open.size() >= max_depth) {
          std::string reason = "nesting deeper than ";
          append_text(reason, static_cast<int64_t>(max_depth), " levels");
          return fault_at(w, w.at, reason);
        }
        w.open.push_back(Frame{c == '{', "", 0});
        w.at += 1;
        skip_space(w);
        char close = c == '{' ? '}' : ']';
        // An empty container closes at once, and the next step checks what follows against the
        // parent.
        if (w.at < text.size() && text[w.at] == close) {
          w.open.pop_back();
          w.at += 1;
          want_value = false;
          continue;
        }
        if (c == '{') {
          if (std::optional<JsonError> f = read_key(w)) return f;
        }
        // want_value is still true here, so the next pass reads the first item or the first
        // member's value.
        continue;
      }
      std::optional<JsonError> f;
      if (c == '"') {
        f = read_string(w, nullptr);
      } else if (c == '-' || is_digit(c)) {
        f = read_number(w);
      } else {
        bool literal = false;
        // These words match as prefixes, so "trueX" passes here and fails later as an unexpected
        // character after the value.
        for (std::string_view word : {"true", "false", "null"}) {
          if (text.substr(w.at, word.size()) == word) {
            w.at += word.size();
            literal = true;
            break;
          }
        }
        for (std::string_view word : {"NaN", "Infinity"}) {
          if (!literal && !f && text.substr(w.at).starts_with(word)) {
            f = fault_at(w, w.at, std::string(word) + ", which JSON does not have");
          }
        }
        if (!literal && !f) f = fault_at(w, w.at, "expected a value");
      }
      if (f) return f;
      want_value = false;
      continue;
    }
    skip_space(w);
    // Once the top-level value is complete, only trailing whitespace is allowed.
    if (w.open.empty()) {
      if (w.at < text.size()) return fault_at(w, w.at, "text after the document's value");
      return std::nullopt;
    }
    Frame& top = w.open.back();
    char close = top.object ? '}' : ']';
    if (w.at >= text.size()) {
      return fault_at(
          w, w.at, top.object ? "the text ends inside an object" : "the text ends inside an array");
    }
    char c = text[w.at];
    if (c == close) {
      w.open.pop_back();
      w.at += 1;
      continue;
    }
    if (c != ',') {
      return fault_at(w, w.at, top.object ? "expected ',' or '}'" : "expected ',' or ']'");
    }
    w.at += 1;
    skip_space(w);
    if (top.object) {
      if (std::optional<JsonError> f = read_key(w)) return f;
    } else {
      // The index grows on the comma, so the path names the item about to be read.
      top.index += 1;
    }
    want_value = true;
  }
}

std::string json_error_text(const JsonError& fault) {
  std::string text = " at line ";
  append_text(text, fault.line, ", column ", fault.column);
  if (!fault.key_path.empty()) append_text(text, ", in ", fault.key_path);
  append_text(text, ": ", fault.reason);
  return text;
}

}  // namespace velmora
