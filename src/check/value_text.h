// The texts of values inside the checker's messages: keys quoted as JSON
// strings, doubles in the summary's shortest round-trip form (1000.0, 0.78),
// integers, tick counts beyond int64 and output sizes in binary units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

std::string quoted(std::string_view text);  // "\"text\"", escaped as JSON
std::string number_text(double value);
std::string integer_text(int64_t value);
std::string count_text(uint64_t value);  // a count that may be one more than int64 holds
std::string size_text(double bytes);     // "5.5 MiB", up to YiB

}  // namespace velmora
