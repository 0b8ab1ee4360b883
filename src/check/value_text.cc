/*
 * Turns values into the text used in checker messages, each function filling a fresh string
 * through the base text helpers: JSON-quoted strings, JSON doubles, signed and unsigned integers,
 * and byte sizes scaled to binary units.
 */
#include "check/value_text.h"

#include "base/decimal.h"
#include "base/json_text.h"
#include "base/text.h"

namespace velmora {

std::string quoted(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

std::string number_text(double value) {
  std::string out;
  append_json_double(out, value);
  return out;
}

std::string integer_text(int64_t value) {
  std::string out;
  append_int(out, value);
  return out;
}

std::string count_text(uint64_t value) {
  std::string out;
  commit(out, write_uint(room(out, kMaxIntChars), value));
  return out;
}

std::string size_text(double bytes) {
  // Up to YiB: a duration of INT64_MAX microseconds at one a tick writes
  // zebibytes.
  const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
  int unit = 0;
  // Stops at YiB: 5,767,168 bytes become 5632 KiB, then 5.5 MiB.
  while (bytes >= 1024.0 && unit < 8) {
    bytes /= 1024.0;
    unit += 1;
  }
  std::string out;
  append_text(out, f1(bytes), " ", units[unit]);
  return out;
}

}  // namespace velmora
