// Scenario loading. Strict JSON in, lenient reading out: every key is
// optional, a value of the wrong JSON type silently takes its default, and
// unknown keys are ignored. Only an unreadable file, invalid JSON (including an
// integer literal outside the signed 64-bit range anywhere in the document), a
// top-level value that is not an object, and an unknown "system" or
// "scale_mode" text fail the load, each with a FatalError.
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scenario/scenario.h"

namespace velmora {

// Reads and checks the file at `path`; `cli_system` is the default of "system".
Scenario parse_scenario(System cli_system, const std::string& path);

// The lenient readers. `value` is expected to be an object; the first member
// named `key` decides (later duplicates are ignored). Anything unusable gives
// `fallback`.
double f_default(simdjson::dom::element value, std::string_view key, double fallback);
int64_t i_default(simdjson::dom::element value, std::string_view key, int64_t fallback);
std::string s_default(simdjson::dom::element value, std::string_view key,
                      std::string_view fallback);

// A string given for a double key: after at most one leading "+", the whole
// text must be a finite decimal number that does not underflow to zero.
std::optional<double> number_of_text(std::string_view text);

}  // namespace velmora
