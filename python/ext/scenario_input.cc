/*
 * Turns a ScenarioInput into the padded bytes and the base directory that load_scenario takes; a
 * file is read by read_scenario_file, while text is copied.
 */
#include "scenario_input.h"

#include <simdjson.h>

namespace velmora {

std::string padded_input(const ScenarioInput& input, size_t& size) {
  if (input.is_path) return read_scenario_file(input.path_or_text, size);
  size = input.path_or_text.size();
  std::string padded = input.path_or_text;
  // The zero padding lets simdjson read past the last byte while staying inside the buffer, and
  // size keeps the real length.
  padded.resize(size + simdjson::SIMDJSON_PADDING, '\0');
  return padded;
}

std::string base_dir_of(const ScenarioInput& input) {
  return input.is_path ? directory_of(input.path_or_text) : std::string();
}

LoadedScenario load_input(const ScenarioInput& input, System cli_system) {
  LoadedScenario loaded;
  size_t size = 0;
  std::string padded = padded_input(input, size);
  loaded.scenario =
      load_scenario(cli_system, padded, size, nullptr, &loaded.sources, base_dir_of(input));
  return loaded;
}

}  // namespace velmora
