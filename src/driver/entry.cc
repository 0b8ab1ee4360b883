#include "driver/entry.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/fatal_error.h"
#include "base/stream.h"
#include "driver/cli.h"
#include "driver/run.h"
#include "scenario/loader.h"

namespace velmora {
namespace {

int run_program(int argc, char** argv) {
  std::string_view prog = argc > 0 && argv[0] != nullptr ? argv[0] : "velmora";
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  CliOutcome cli = parse_command_line(prog, args);
  if (!cli.run) {
    if (!cli.out_text.empty()) write_stream(stdout, cli.out_text, "standard output");
    write_all(stderr, cli.err_text);
    return cli.status;
  }
  System cli_system = *cli.settings.system;
  const std::string& path = cli.settings.scenario_path;
  Scenario scenario = during("reading " + path, [&] { return parse_scenario(cli_system, path); });
  if (scenario.system != cli_system) {
    std::string warning = "warning: CLI system differs from scenario system; using scenario=";
    warning.append(string_of_system(scenario.system)).push_back('\n');
    write_all(stderr, warning);
  }
  RunOptions options;
  options.out_dir = cli.settings.out_dir;
  options.progress_fd = ::isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
  options.hold_signals_to_exit = true;
  return run_sim(scenario, options);
}

}  // namespace

int velmora_main(int argc, char** argv) {
  // A file size limit makes the write fail with its message instead of
  // killing the process with a file cut mid-line; a closed pipe on standard
  // output likewise fails the write that meets it.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  return status_of_program([&] { return run_program(argc, argv); });
}

}  // namespace velmora
