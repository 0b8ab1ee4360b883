// A scenario as the module is given it: the path of a file, or JSON text.
// Both are read by the run's own loader; a file's schedule file is found
// beside it, text's in the current directory.
#pragma once

#include <string>

#include "scenario/loader.h"
#include "scenario/scenario.h"

namespace velmora {

struct ScenarioInput {
  std::string path_or_text;
  bool is_path = false;
};

// What findings call text that came from no file.
inline constexpr std::string_view kTextFileName = "<text>";

// The input's bytes followed by simdjson's padding; `size` gets their
// length. LoadError "PATH: reason" for a file that cannot be read.
std::string padded_input(const ScenarioInput& input, size_t& size);

// The folder a schedule's file is read from: the file's, or the current one.
std::string base_dir_of(const ScenarioInput& input);

struct LoadedScenario {
  Scenario scenario;
  ValueSources sources{};
};

// Loads the scenario as the program would with `cli_system` named on its
// command line; throws the program's LoadError.
LoadedScenario load_input(const ScenarioInput& input, System cli_system);

}  // namespace velmora
