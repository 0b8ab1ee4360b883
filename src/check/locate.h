// Where each member of a scenario stands in its file. The loader reads the
// scenario into records and keeps no positions; the checker asks this index
// for the line and column of the keys the loader noted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/fields.h"

namespace velmora {

struct LineColumn {
  int64_t line = 1;    // from 1
  int64_t column = 1;  // from 1, in bytes; only a line feed ends a line
};

// The line and column of one offset, by a scan from the start: for a single
// place (the key places below are found in one pass for all of them).
LineColumn line_column_of(std::string_view text, size_t offset);

struct KeyPlace {
  GroupId group = GroupId::kTop;  // the object the member stands in
  std::string key;                // unescaped
  int occurrence = 1;             // which member of that name in its object, from 1
  size_t offset = 0;              // bytes: the key's opening quote
  LineColumn at;                  // the key's opening quote
  std::string value_text;  // the value as written, for a scalar; empty for objects and arrays
};

// The members of the top-level object and of the first object of each
// group's name in it (as the loader reads them), in document order, each with its
// line and column (found in one pass over the text, however many keys).
// `padded` holds `size` bytes of JSON followed by simdjson's padding. Stops
// quietly where the text is not valid JSON: it is meant for text the loader
// accepted.
std::vector<KeyPlace> locate_keys(const std::string& padded, size_t size);

}  // namespace velmora
