// Compact JSON text for summary.json: strings keep every byte of 128 and above
// and escape the rest as JSON requires; doubles print with "%.16g", or "%.17g"
// when that does not read back to the same value, always with a decimal point
// or an exponent; NaN and the infinities print as the bare words NaN,
// Infinity and -Infinity.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

void append_json_string(std::string& out, std::string_view text);
void append_json_int(std::string& out, int64_t value);
void append_json_double(std::string& out, double value);

// Starts a member of the object being written: a comma unless it is the
// first, then the key and a colon.
void append_json_key(std::string& out, std::string_view key);

}  // namespace velmora
