// Finding a member or element inside a JSON value by its path, in the text
// itself, so a finding about something deep in a scenario (a schedule's
// point) can name its line and column. The text is one the loader accepted:
// valid JSON, so the walk only has to tell strings, nesting and separators.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace velmora {

// The offset of the value that follows the member whose key's opening quote
// is at `key_offset`.
std::optional<size_t> value_after_key(std::string_view text, size_t key_offset);

// From the value at `value_offset`, follows `path` ("points[2].at_us": member
// names and array indexes) and returns the offset of the last step: a
// member's key (its opening quote) or an element's value. Nothing when a
// step is not there.
std::optional<size_t> locate_path(std::string_view text, size_t value_offset,
                                  std::string_view path);

}  // namespace velmora
