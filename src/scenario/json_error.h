// Where a JSON text stops being a document the loader takes, and why. The
// JSON reader says only what kind of fault it met; this walk of the text,
// run once a parse has failed, finds the first fault's byte and the key it
// stands under, so a message can say where. It takes what the loader takes:
// strict JSON, no byte-order mark, UTF-8, no control character or lone
// surrogate in a string, integers within int64, numbers within a double's
// range, nesting at most `max_depth` deep. It never recurses, so any text is
// walked within a fixed stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct JsonError {
  size_t offset = 0;     // bytes from the start of the text
  int64_t line = 1;      // from 1
  int64_t column = 1;    // from 1, bytes
  std::string key_path;  // "workload.schedule.points[2].at_us"; "" at the top level
  std::string reason;    // "expected ',' or '}'"
};

// The first fault of `text`, or nothing when it is a document the loader
// takes.
std::optional<JsonError> find_json_error(std::string_view text, size_t max_depth);

// " at line L, column C, in KEY: REASON" (", in KEY" when under a key), to
// follow the JSON reader's own message.
std::string json_error_text(const JsonError& fault);

}  // namespace velmora
