// The command line, run through the real binary.
#include "driver/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_binary.h"

namespace velmora {
namespace {

using testing::run_velmora;
using testing::ScratchDir;
using testing::write_file;

// Each case runs the binary in its own empty scratch directory, so s.json and t.json do not exist.
// Help exits 0 with the usage before any file is read, while usage errors exit 2 with the message
// and the usage on standard error.
TEST(CommandLine, EndToEnd) {
  const std::string prog = testing::velmora_binary();
  const std::string usage(usage_text());
  // A system word is checked where it stands: "Pcs" before --help fails, but after --help it is
  // never read. A value after --scenario is taken even when it starts with a dash, and the last
  // --scenario wins. An "--opt=value" argument splits at the first '=', so "--scenario=" counts as
  // missing.
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } kCases[] = {
      {"help", {"--help", "pcs"}, 0, usage, ""},
      {"help late", {"pcs", "--scenario", "s.json", "-help"}, 0, usage, ""},
      {"help after a bad system word",
       {"Pcs", "--help"},
       2,
       "",
       "Fatal error: exception unknown system: Pcs\n"},
      {"bad system word after help", {"--help", "Pcs"}, 0, usage, ""},
      {"no arguments", {}, 2, "", "missing system: pcs|usm\n"},
      {"no system", {"--scenario", "s.json"}, 2, "", "missing system: pcs|usm\n"},
      {"no scenario", {"pcs"}, 2, "", "missing --scenario\n"},
      {"empty scenario", {"pcs", "--scenario="}, 2, "", "missing --scenario\n"},
      {"needs an argument",
       {"pcs", "--scenario"},
       2,
       "",
       prog + ": option '--scenario' needs an argument.\n" + usage},
      {"unknown option",
       {"pcs", "--scenario", "s.json", "-v"},
       2,
       "",
       prog + ": unknown option '-v'.\n" + usage},
      {"lone dash", {"pcs", "-"}, 2, "", prog + ": unknown option '-'.\n" + usage},
      {"help with a value", {"--help=x"}, 2, "", prog + ": unknown option '--help=x'.\n" + usage},
      {"second positional",
       {"pcs", "pcs", "--scenario", "s.json"},
       2,
       "",
       prog + ": unexpected argument: pcs.\n" + usage},
      {"value that looks like an option",
       {"usm", "--scenario", "-odd.json"},
       2,
       "",
       "Fatal error: exception -odd.json: No such file or directory\n"},
      {"last value wins",
       {"pcs", "--scenario", "s.json", "--scenario", "t.json"},
       2,
       "",
       "Fatal error: exception t.json: No such file or directory\n"},
      {"joined values",
       {"--scenario=a=b", "--out=o", "pcs"},
       2,
       "",
       "Fatal error: exception a=b: No such file or directory\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // The run's working directory is dir.path, so relative paths in the arguments resolve there.
    testing::RunResult r = run_velmora(c.args, dir.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// Options and the system word may come in any order; without --out the output directory defaults
// to out/run.
TEST(CommandLine, SettingsInAnyOrder) {
  const std::string_view args[] = {"--scenario", "s.json", "usm", "--out", "o/"};
  CliOutcome c = parse_command_line("velmora", args);
  ASSERT_TRUE(c.run);
  EXPECT_EQ(c.settings.system, System::kUsm);
  EXPECT_EQ(c.settings.scenario_path, "s.json");
  EXPECT_EQ(c.settings.out_dir, "o/");
  const std::string_view plain[] = {"usm", "--scenario", "s.json"};
  EXPECT_EQ(parse_command_line("velmora", plain).settings.out_dir, "out/run");
}

}  // namespace
}  // namespace velmora
