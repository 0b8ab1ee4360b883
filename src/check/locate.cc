#include "check/locate.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

namespace velmora {
namespace {

namespace od = simdjson::ondemand;

std::string_view trim_trailing_space(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                           text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Records the members of `object`; descends into the first member of each
// group's name when `group` is the top level. False on a parse error.
bool walk(od::object object, GroupId group, const char* start, std::vector<KeyPlace>& places) {
  // Keys are views into the parser's string buffer, valid for the whole walk.
  std::map<std::string_view, int> seen;
  for (simdjson::simdjson_result<od::field> member : object) {
    od::field field;
    if (std::move(member).get(field)) return false;
    const char* raw = field.key().raw();  // just after the opening quote
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    KeyPlace place;
    place.group = group;
    place.key = std::string(key);
    place.occurrence = ++seen[key];
    place.offset = static_cast<size_t>(raw - 1 - start);
    od::value value = field.value();
    od::json_type type;
    if (value.type().get(type)) return false;
    std::optional<GroupId> nested;
    if (group == GroupId::kTop && type == od::json_type::object && place.occurrence == 1) {
      nested = group_named(key);
    }
    if (type != od::json_type::object && type != od::json_type::array) {
      place.value_text = std::string(trim_trailing_space(value.raw_json_token()));
    }
    places.push_back(std::move(place));
    if (nested) {
      od::object inner;
      if (value.get_object().get(inner) || !walk(inner, *nested, start, places)) return false;
    }
  }
  return true;
}

// Sets each place's line and column. The places are in document order, so
// their offsets only grow and the text is read once; the newline search is
// bounded by the next offset, so a file on one line is read once too.
void set_lines(std::string_view text, std::vector<KeyPlace>& places) {
  size_t scanned = 0;
  size_t line_start = 0;
  int64_t line = 1;
  for (KeyPlace& place : places) {
    size_t offset = std::min(place.offset, text.size());
    if (offset < scanned) {  // out of document order: count again from the start
      scanned = 0;
      line_start = 0;
      line = 1;
    }
    while (const void* found = std::memchr(text.data() + scanned, '\n', offset - scanned)) {
      line += 1;
      line_start = static_cast<size_t>(static_cast<const char*>(found) - text.data()) + 1;
      scanned = line_start;
    }
    scanned = offset;
    place.at = LineColumn{line, static_cast<int64_t>(offset - line_start) + 1};
  }
}

}  // namespace

std::vector<KeyPlace> locate_keys(const std::string& padded, size_t size) {
  std::vector<KeyPlace> places;
  od::parser parser;
  od::document doc;
  if (parser.iterate(padded.data(), size, padded.size()).get(doc)) return places;
  od::object top;
  if (doc.get_object().get(top)) return places;
  walk(top, GroupId::kTop, padded.data(), places);
  set_lines(std::string_view(padded.data(), size), places);
  return places;
}

LineColumn line_column_of(std::string_view text, size_t offset) {
  LineColumn at;
  size_t line_start = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      at.line += 1;
      line_start = i + 1;
    }
  }
  at.column = static_cast<int64_t>(offset - line_start) + 1;
  return at;
}

}  // namespace velmora
