// The properties the fuzz targets check, one function per target. The
// targets abort on a failed property so libFuzzer keeps the input; the tests
// run the same functions over every input the fuzzers start from (fuzz/inputs.h:
// the examples, the golden and conformance cases, every input that ever failed
// a target), so both check exactly the same.
//
// Each property takes the raw input and a scratch directory of its own and
// returns an empty text when it holds, otherwise what went wrong.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora::fuzz {

using Bytes = std::span<const uint8_t>;

// Any bytes, as a scenario file, load into a Scenario or fail with a
// FatalError the loader documents: a message of the JSON reader (followed by
// the place where the text goes wrong, or the top level's type), or
// "unknown system: X" / "unknown scale_mode: X" for a text X that is not one
// of the known ones, or a wrong load schedule's one line saying where. Any
// other exception is a failure.
std::string check_scenario_load(Bytes data, const std::string& scratch_dir);

// Any bytes, split at NUL bytes into an argument list, give a run request
// (a system and a scenario path taken from the arguments), help (status 0,
// the usage text) or a usage error (status 2), or the FatalError
// "unknown system: X" for an argument X that is not a design.
std::string check_command_line(Bytes data, const std::string& scratch_dir);

// A scenario that loads, with tick_us made positive and the duration cut to
// at most 40 ticks, runs end to end twice (the second time through a tiny
// write buffer): both runs end the same way, a completed run's directory
// holds exactly the eight files with the same bytes and the completion line
// names its summary, and a failed run leaves its fresh directory empty.
std::string check_bounded_run(Bytes data, const std::string& scratch_dir);

// Any bytes, as a scenario's text, give the checker's findings: each placed
// inside the text (a line that exists, a column within it), or about the
// whole file (no line or column) and then an error. The checker throws
// nothing.
std::string check_scenario_check(Bytes data, const std::string& scratch_dir);

// What a target's bytes stand for.
enum class InputShape {
  kScenarioText,  // a scenario file's bytes
  kArguments,     // a command line's arguments, each ended by a NUL byte but the last
};

struct Property {
  std::string_view target;  // the fuzz target's name, and its regression folder's
  InputShape input;         // what its bytes stand for
  std::string (*check)(Bytes data, const std::string& scratch_dir);
};

inline constexpr Property kProperties[] = {
    {"scenario_fuzz", InputShape::kScenarioText, check_scenario_load},
    {"cli_fuzz", InputShape::kArguments, check_command_line},
    {"run_fuzz", InputShape::kScenarioText, check_bounded_run},
    {"check_fuzz", InputShape::kScenarioText, check_scenario_check},
};

// For the fuzz targets: prints `failure` and aborts unless it is empty.
void require(std::string_view failure);

}  // namespace velmora::fuzz
