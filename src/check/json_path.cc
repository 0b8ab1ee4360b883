/*
 * Walks raw JSON text by byte offsets, without building a tree. skip_space, skip_string and
 * skip_value step over whitespace, strings and whole values; find_member and find_element use them
 * to step through an object's members or an array's elements. locate_path splits a path into names
 * and indexes, each step starting from the value the previous step found. Every result is an
 * offset into the same text, ready to be turned into a line and column.
 */
#include "check/json_path.h"

#include <charconv>
#include <string>

namespace velmora {
namespace {

size_t skip_space(std::string_view text, size_t at) {
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
    at += 1;
  }
  return at;
}

// Past the string whose opening quote is at `at`.
size_t skip_string(std::string_view text, size_t at) {
  for (at += 1; at < text.size(); ++at) {
    // A backslash skips the next byte too, so an escaped quote does not end the string.
    if (text[at] == '\\') {
      at += 1;
    } else if (text[at] == '"') {
      return at + 1;
    }
  }
  // An unterminated string runs to the end of the text.
  return text.size();
}

// Past the value that starts at `at`.
size_t skip_value(std::string_view text, size_t at) {
  if (at >= text.size()) return at;
  if (text[at] == '"') return skip_string(text, at);
  // A scalar ends at the first separator or whitespace: in 12.5, the scan stops at the comma.
  if (text[at] != '{' && text[at] != '[') {
    while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' &&
           text[at] != ' ' && text[at] != '\t' && text[at] != '\n' && text[at] != '\r') {
      at += 1;
    }
    return at;
  }
  // Brackets are counted by depth, and strings are skipped whole so brackets inside them do not
  // count. For {"a":[1]}, depth goes to 2 at the bracket and back to 1 after it, and the walk
  // returns just past the closing brace.
  int depth = 0;
  for (; at < text.size(); ++at) {
    char ch = text[at];
    if (ch == '"') {
      // Minus one because the loop's increment then moves past the closing quote.
      at = skip_string(text, at) - 1;
    } else if (ch == '{' || ch == '[') {
      depth += 1;
    } else if ((ch == '}' || ch == ']') && --depth == 0) {
      return at + 1;
    }
  }
  return at;
}

// The unescaped-enough text of the key at `at`: names in a path hold no
// escapes, so a key with one never matches.
std::string_view key_text(std::string_view text, size_t at) {
  size_t end = skip_string(text, at);
  // Dropping both quotes: for "ab" at offset 0, end is 4, so the view is 2 bytes starting at 1.
  return text.substr(at + 1, end - at - 2);
}

// The key (opening quote) of the first member named `name` in the object at `at`.
std::optional<size_t> find_member(std::string_view text, size_t at, std::string_view name) {
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  at = skip_space(text, at + 1);
  while (at < text.size() && text[at] == '"') {
    size_t key = at;
    // The first member with the name wins, the same one the run uses when a key is duplicated.
    if (key_text(text, key) == name) return key;
    std::optional<size_t> value = value_after_key(text, key);
    if (!value) return std::nullopt;
    at = skip_space(text, skip_value(text, *value));
    // Anything but a comma after a member, such as the closing brace, ends the search with
    // nothing.
    if (at >= text.size() || text[at] != ',') return std::nullopt;
    at = skip_space(text, at + 1);
  }
  return std::nullopt;
}

// The value of element `index` of the array at `at`.
std::optional<size_t> find_element(std::string_view text, size_t at, size_t index) {
  if (at >= text.size() || text[at] != '[') return std::nullopt;
  at = skip_space(text, at + 1);
  for (size_t i = 0; at < text.size() && text[at] != ']'; ++i) {
    if (i == index) return at;
    at = skip_space(text, skip_value(text, at));
    if (at >= text.size() || text[at] != ',') return std::nullopt;
    at = skip_space(text, at + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<size_t> value_after_key(std::string_view text, size_t key_offset) {
  size_t at = skip_space(text, skip_string(text, key_offset));
  if (at >= text.size() || text[at] != ':') return std::nullopt;
  return skip_space(text, at + 1);
}

std::optional<size_t> locate_path(std::string_view text, size_t value_offset,
                                  std::string_view path) {
  size_t at = value_offset;
  std::optional<size_t> last = value_offset;
  while (!path.empty()) {
    // A dot is dropped before a name; the leading name has none.
    if (path.front() == '.') path.remove_prefix(1);
    if (path.front() == '[') {
      size_t close = path.find(']');
      size_t index = 0;
      // Reads the digits between the brackets: "[2]" gives 2. If no digits parse, from_chars
      // leaves index at 0.
      std::from_chars(path.data() + 1, path.data() + close, index);
      path.remove_prefix(close + 1);
      last = find_element(text, at, index);
      if (!last) return std::nullopt;
      at = *last;
      continue;
    }
    // A name runs to the next dot or bracket, or to the end. "points[2].at_us" yields points, then
    // [2], then at_us.
    size_t end = path.find_first_of(".[");
    std::string_view name = path.substr(0, end);
    path.remove_prefix(end == std::string_view::npos ? path.size() : end);
    last = find_member(text, at, name);
    if (!last) return std::nullopt;
    // The next step starts from the member's value, while last keeps the key's offset. So a path
    // that ends in a name returns the key's opening quote.
    std::optional<size_t> value = value_after_key(text, *last);
    if (!value) return std::nullopt;
    at = *value;
  }
  // An empty path returns value_offset itself.
  return last;
}

}  // namespace velmora
