// Where the fuzz inputs come from, on a small tree of its own: examples but
// the sweep files, golden and conformance cases, kept inputs; the same bytes
// once; each case's arguments joined as the command-line target reads them.
#include "fuzz/inputs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::write_file;

// ROOT/project with examples, golden cases and kept inputs, and ROOT/shared
// with conformance cases, one of them the same as a golden one.
struct Tree {
  Tree() {
    for (std::string dir :
         {project + "/examples", golden_c1, project + "/tests/golden/cases/help",
          project + "/tests/fuzz_regressions/cli_fuzz",
          project + "/tests/fuzz_regressions/scenario_fuzz",
          root.path + "/shared/conformance/cases/c1", root.path + "/shared/conformance/cases/c2"}) {
      fs::create_directories(dir);
    }
    write_file(project + "/examples/a.json", R"({"seed": 1})");
    write_file(project + "/examples/sweep-x.json", R"({"runs": []})");
    write_file(project + "/examples/notes.md", "not a scenario");
    write_file(golden_c1 + "/scenario.json", "{}");
    write_file(golden_c1 + "/args", "pcs\n--scenario\n{scenario}\n--out={out}\n");
    write_file(project + "/tests/golden/cases/help/args", "-help\n\n--help\n");
    write_file(root.path + "/shared/conformance/cases/c1/scenario.json", "{}");
    write_file(root.path + "/shared/conformance/cases/c2/scenario.json", R"({"seed": 2})");
    write_file(project + "/tests/fuzz_regressions/scenario_fuzz/k1", "[");
    write_file(project + "/tests/fuzz_regressions/cli_fuzz/k2", "pcs\0-x"s);
  }
  testing::ScratchDir root;
  std::string project = root.path + "/project";
  std::string golden_c1 = project + "/tests/golden/cases/c1";
};

const fuzz::Property& property_of(std::string_view target) {
  for (const fuzz::Property& property : fuzz::kProperties) {
    if (property.target == target) return property;
  }
  throw std::invalid_argument("no such target");
}

std::vector<std::string> names_of(const std::vector<fuzz::Input>& inputs) {
  std::vector<std::string> names;
  for (const fuzz::Input& input : inputs) names.push_back(input.name);
  return names;
}

TEST(FuzzInputs, ScenarioTargetsGetEachScenarioFileOnce) {
  Tree tree;
  std::vector<fuzz::Input> inputs = fuzz::known_inputs(property_of("scenario_fuzz"), tree.project);
  // conformance-c1.json holds the bytes of golden-c1.json.
  EXPECT_EQ(names_of(inputs), (std::vector<std::string>{"example-a.json", "golden-c1.json",
                                                        "conformance-c2.json", "kept-k1"}));
  ASSERT_EQ(inputs.size(), 4u);
  EXPECT_EQ(inputs[0].bytes, R"({"seed": 1})");
  EXPECT_EQ(inputs[1].source, tree.golden_c1 + "/scenario.json");
  EXPECT_EQ(inputs[3].bytes, "[");
  // Another target's kept inputs are not this one's.
  EXPECT_EQ(names_of(fuzz::known_inputs(property_of("run_fuzz"), tree.project)),
            (std::vector<std::string>{"example-a.json", "golden-c1.json", "conformance-c2.json"}));
}

TEST(FuzzInputs, CommandLineTargetGetsArgumentListsJoinedByNul) {
  Tree tree;
  std::vector<fuzz::Input> inputs = fuzz::known_inputs(property_of("cli_fuzz"), tree.project);
  std::vector<std::string> names = names_of(inputs);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  auto bytes_of = [&](std::string_view name) {
    for (const fuzz::Input& input : inputs) {
      if (input.name == name) return input.bytes;
    }
    ADD_FAILURE() << "no input " << name;
    return std::string();
  };
  EXPECT_EQ(bytes_of("golden-c1.args"),
            "pcs\0--scenario\0"s + tree.golden_c1 + "/scenario.json\0--out=out"s);
  EXPECT_EQ(bytes_of("golden-help.args"), "-help\0\0--help"s);
  EXPECT_EQ(bytes_of("example-a.json.args-1"),
            "pcs\0--scenario\0"s + tree.project + "/examples/a.json\0--out\0out"s);
  EXPECT_EQ(bytes_of("kept-k2"), "pcs\0-x"s);
  for (const std::string& name : names) {
    EXPECT_TRUE(name.find("sweep") == std::string::npos && name.find("notes") == std::string::npos)
        << name;
  }
}

}  // namespace
}  // namespace velmora
