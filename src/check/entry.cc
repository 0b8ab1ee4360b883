#include "check/entry.h"

#include <signal.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/stream.h"
#include "check/check.h"
#include "check/cli.h"
#include "check/report.h"
#include "core/simulation.h"
#include "listings/json_schema.h"
#include "listings/key_markdown.h"
#include "listings/keys.h"
#include "listings/offered_load.h"
#include "listings/output_tables.h"
#include "listings/resolved.h"

namespace velmora {
namespace {

// Findings, help and listings are the program's answer: one not written
// whole (a full disk, a closed pipe) fails the program rather than exiting 0.
void write_stdout(std::string_view text) { write_stream(stdout, text, "standard output"); }

// The errors that stop a listing of the scenario, as the check reports them.
int print_errors(const std::vector<Finding>& errors, bool json) {
  write_stdout(json ? findings_json(errors) : findings_text(errors));
  return exit_status_of(errors);
}

// The value of every key, for a scenario that loads.
int print_resolved(const std::string& file, const CheckOptions& options, bool json) {
  Resolution r = resolve_file(file, options);
  if (!r.errors.empty()) return print_errors(r.errors, json);
  write_stdout(resolved_text(r.scenario, r.sources, json));
  return 0;
}

// The offered load of a scenario the run takes; else its errors as the
// check reports them (a load error, or the run's refusal).
int print_offered_load(const std::string& file, const CheckOptions& options, bool json) {
  Resolution r = resolve_file(file, options);
  if (r.errors.empty() && refusal(r.scenario)) {
    for (Finding& f : check_file(file, options)) {
      if (f.severity == Severity::kError) r.errors.push_back(std::move(f));
    }
  }
  if (!r.errors.empty()) return print_errors(r.errors, json);
  write_offered_load(r.scenario, write_stdout);
  return 0;
}

int print_findings(const std::vector<std::string>& files, const CheckOptions& options, bool json) {
  std::vector<Finding> all;
  for (const std::string& file : files) {
    std::vector<Finding> findings = check_file(file, options);
    all.insert(all.end(), std::make_move_iterator(findings.begin()),
               std::make_move_iterator(findings.end()));
  }
  write_stdout(json ? findings_json(all) : findings_text(all));
  return exit_status_of(all);
}

int run(int argc, char** argv) {
  std::string_view prog = argc > 0 && argv[0] != nullptr ? argv[0] : "velmora-check";
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  CheckCliOutcome cli = parse_check_command_line(prog, args);
  if (!cli.run) {
    if (!cli.out_text.empty()) write_stdout(cli.out_text);
    write_all(stderr, cli.err_text);
    return cli.status;
  }
  const CheckCommandLine& c = cli.settings;
  switch (c.task) {
    case CheckTask::kFindings:
      return print_findings(c.files, c.options, c.json);
    case CheckTask::kResolved:
      return print_resolved(c.files[0], c.options, c.json);
    case CheckTask::kOfferedLoad:
      return print_offered_load(c.files[0], c.options, c.json);
    case CheckTask::kKeys:
      write_stdout(keys_text(c.json));
      return 0;
    case CheckTask::kKeysMarkdown:
      write_stdout(keys_markdown());
      return 0;
    case CheckTask::kTables:
      write_stdout(tables_text(c.json));
      return 0;
    case CheckTask::kTablesMarkdown:
      write_stdout(tables_markdown());
      return 0;
    case CheckTask::kSchema:
      write_stdout(json_schema_text());
      return 0;
  }
  return 2;
}

}  // namespace

int velmora_check_main(int argc, char** argv) {
  // A reader that goes away makes the write fail with EPIPE, reported like
  // any other failed write, instead of killing the program silently.
  ::signal(SIGPIPE, SIG_IGN);
  return status_of_program([&] { return run(argc, argv); });
}

}  // namespace velmora
