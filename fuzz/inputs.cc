#include "fuzz/inputs.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>
#include <utility>

#include "support/case_args.h"
#include "support/files.h"

namespace velmora::fuzz {
namespace {

namespace fs = std::filesystem;

// Argument lists around a scenario's path, written as a case's args file is
// (one argument a line, {scenario} the path, {out} the output directory).
constexpr std::string_view kArgumentForms[] = {
    "pcs\n--scenario\n{scenario}\n--out\n{out}\n",                  // a run request
    "--out=\n--scenario=other.json\n--scenario={scenario}\nUSM\n",  // joined values; last wins
    "usm\n--scenario\n{scenario}\n-help\n",                         // help after the rest
    "--scenario\n{scenario}\n",                                     // no design
    "pcs\n--scenario\n{scenario}\n--out\n",                         // an option without its value
    "pcs\n{scenario}\n",                                            // one word too many
    "{scenario}\n--scenario\n{scenario}\n",                         // a path as the design
};

// An args text as the command-line target's bytes: every argument ended by a
// NUL byte but the last.
std::string argument_bytes(std::string_view args_text, const std::string& scenario_path) {
  std::vector<std::string> args = testing::case_arguments(args_text, scenario_path, "out");
  std::string bytes;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) bytes.push_back('\0');
    bytes += args[i];
  }
  return bytes;
}

std::vector<fs::path> sorted_entries(const fs::path& dir) {
  std::vector<fs::path> paths;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The inputs one scenario file gives the target.
void add_scenario(const Property& property, const std::string& name, const fs::path& path,
                  std::vector<Input>& out) {
  if (property.input == InputShape::kScenarioText) {
    out.push_back({name, path.string(), testing::read_file(path.string())});
    return;
  }
  int form = 0;
  for (std::string_view args : kArgumentForms) {
    out.push_back({name + ".args-" + std::to_string(++form), path.string(),
                   argument_bytes(args, path.string())});
  }
}

// A folder of cases, each NAME/ with an args file and, mostly, a scenario.json.
void add_cases(const Property& property, std::string_view origin, const fs::path& dir,
               std::vector<Input>& out) {
  for (const fs::path& case_dir : sorted_entries(dir)) {
    if (!fs::is_directory(case_dir)) continue;
    std::string name = std::string(origin) + "-" + case_dir.filename().string();
    fs::path scenario = case_dir / "scenario.json";
    fs::path args = case_dir / "args";
    if (property.input == InputShape::kArguments && fs::exists(args)) {
      out.push_back({name + ".args", args.string(),
                     argument_bytes(testing::read_file(args.string()), scenario.string())});
    }
    if (fs::exists(scenario)) add_scenario(property, name + ".json", scenario, out);
  }
}

}  // namespace

std::vector<Input> known_inputs(const Property& property, const std::string& project_dir) {
  fs::path project(project_dir);
  std::vector<Input> all;
  for (const fs::path& path : sorted_entries(project / "examples")) {
    std::string file = path.filename().string();
    // The sweep files are for scripts/lab sweep, not scenarios.
    if (path.extension() != ".json" || file.starts_with("sweep")) continue;
    add_scenario(property, "example-" + file, path, all);
  }
  add_cases(property, "golden", project / "tests/golden/cases", all);
  fs::path conformance = project / "../shared/conformance/cases";
  if (fs::is_directory(conformance)) add_cases(property, "conformance", conformance, all);
  fs::path kept = project / "tests/fuzz_regressions" / property.target;
  if (fs::is_directory(kept)) {
    for (const fs::path& path : sorted_entries(kept)) {
      all.push_back(
          {"kept-" + path.filename().string(), path.string(), testing::read_file(path.string())});
    }
  }

  std::vector<Input> inputs;
  std::set<std::string> seen;
  for (Input& input : all) {
    if (seen.insert(input.bytes).second) inputs.push_back(std::move(input));
  }
  return inputs;
}

}  // namespace velmora::fuzz
