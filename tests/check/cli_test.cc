// velmora-check's command line, parsed in process: what each argument list
// asks for, or the exit it ends in. The program's output for each is tested
// in check_test.cc.
#include "check/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velmora {
namespace {

// Each case feeds one argument list to parse_check_command_line. A negative status means a run
// must result, and only task, json and files are checked. Any other status means an exit, and only
// the status and the two output texts are checked.
TEST(CheckCommandLine, TaskOrExit) {
  // The usage text is what help prints on standard output and also the tail of every expected
  // error, so both expectations are built from this one copy.
  const std::string usage(check_usage_text());
  const std::string prog = "velmora-check";
  // Builds the expected standard-error text: program name, colon, the problem, a newline, then the
  // whole usage. For example, error("no scenario file given") gives "velmora-check: no scenario
  // file given\n" followed by usage.
  auto error = [&](std::string_view problem) {
    return prog + ": " + std::string(problem) + "\n" + usage;
  };
  // In exit rows, task, json and files are never compared, so they just hold defaults. In run
  // rows, err stays empty.
  const struct {
    std::vector<std::string_view> args;
    CheckTask task;  // when it runs
    bool json;
    std::vector<std::string> files;
    int status;       // -1: it runs
    std::string err;  // when it does not run (help: on standard output)
  } kCases[] = {
      {{"a.json", "-", "b.json"}, CheckTask::kFindings, false, {"a.json", "-", "b.json"}, -1, ""},
      {{"--json", "a.json"}, CheckTask::kFindings, true, {"a.json"}, -1, ""},
      {{"--resolved", "--system=usm", "a.json"}, CheckTask::kResolved, false, {"a.json"}, -1, ""},
      {{"a.json", "--offered-load", "--json"}, CheckTask::kOfferedLoad, true, {"a.json"}, -1, ""},
      {{"--keys"}, CheckTask::kKeys, false, {}, -1, ""},
      {{"--json", "--keys"}, CheckTask::kKeys, true, {}, -1, ""},
      {{"--markdown", "--keys"}, CheckTask::kKeysMarkdown, false, {}, -1, ""},
      {{"--tables"}, CheckTask::kTables, false, {}, -1, ""},
      {{"--tables", "--markdown"}, CheckTask::kTablesMarkdown, false, {}, -1, ""},
      {{"--schema"}, CheckTask::kSchema, false, {}, -1, ""},
      // help stops the reading where it stands
      {{"--help", "--bogus"}, CheckTask::kFindings, false, {}, 0, ""},
      {{"--bogus", "--help"}, CheckTask::kFindings, false, {}, 2, error("unknown option --bogus")},
      {{"--system", "Pcs", "-help"},
       CheckTask::kFindings,
       false,
       {},
       2,
       error("unknown system: Pcs")},
      {{"a.json", "--system"}, CheckTask::kFindings, false, {}, 2, error("--system needs a value")},
      {{}, CheckTask::kFindings, false, {}, 2, error("no scenario file given")},
      {{"--json"}, CheckTask::kFindings, false, {}, 2, error("no scenario file given")},
      {{"--keys", "--markdown", "--json"},
       CheckTask::kFindings,
       false,
       {},
       2,
       error("--markdown goes with --keys or --tables alone")},
      {{"--markdown", "a.json"},
       CheckTask::kFindings,
       false,
       {},
       2,
       error("--markdown goes with --keys or --tables alone")},
      {{"--schema", "--keys"},
       CheckTask::kFindings,
       false,
       {},
       2,
       error("--keys, --tables, --schema, --resolved and --offered-load go one at a time")},
      {{"--keys", "a.json"},
       CheckTask::kFindings,
       false,
       {},
       2,
       error("--keys takes no scenario file")},
      {{"--schema", "a.json"},
       CheckTask::kFindings,
       false,
       {},
       2,
       error("--schema takes no scenario file")},
      {{"--offered-load"}, CheckTask::kFindings, false, {}, 2, error("no scenario file given")},
      {{"--resolved", "a.json", "b.json"},
       CheckTask::kFindings,
       false,
       {},
       2,
       error("--resolved takes one scenario file")},
  };
  for (const auto& c : kCases) {
    std::string args;
    // Joins the arguments, each followed by a space, so a failing case can be told apart in the
    // trace. An empty list traces as "(none)".
    for (std::string_view a : c.args) args.append(a).push_back(' ');
    SCOPED_TRACE(args.empty() ? "(none)" : args);
    CheckCliOutcome outcome = parse_check_command_line(prog, c.args);
    if (c.status < 0) {
      ASSERT_TRUE(outcome.run);
      EXPECT_EQ(outcome.settings.task, c.task);
      EXPECT_EQ(outcome.settings.json, c.json);
      EXPECT_EQ(outcome.settings.files, c.files);
      continue;
    }
    EXPECT_FALSE(outcome.run);
    EXPECT_EQ(outcome.status, c.status);
    // Only status 0, the help exit, prints usage on standard output. Exits with status 2 leave
    // standard output empty and put the usage on standard error inside the error text.
    EXPECT_EQ(outcome.out_text, c.status == 0 ? usage : "");
    EXPECT_EQ(outcome.err_text, c.err);
  }
  // --system names the design the run would be asked for; the last one wins.
  const std::vector<std::string_view> usm = {"--system", "pcs", "--system=USM", "a.json"};
  // Both the separate-value and the = forms of the flag are read. The later --system=USM overrides
  // the earlier pcs, so the run gets kUsm.
  EXPECT_EQ(parse_check_command_line(prog, usm).settings.options.system, System::kUsm);
  const std::vector<std::string_view> none = {"a.json"};
  // Without --system the option stays empty instead of naming a default design.
  EXPECT_EQ(parse_check_command_line(prog, none).settings.options.system, std::nullopt);
}

}  // namespace
}  // namespace velmora
