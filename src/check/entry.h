// The velmora-check program: "velmora-check [--json] [--system pcs|usm]
// SCENARIO.json..." checks each file and prints its findings, one a line
// (or a JSON array with --json) on standard output; "velmora-check
// --resolved [--json] [--system pcs|usm] SCENARIO.json" prints every key with
// the value the run will use and where it came from; "velmora-check
// --offered-load [--json] SCENARIO.json" prints the rates the run's ticks
// draw from, as CSV (check/offered_load.h); "velmora-check --keys [--json |
// --markdown]" lists every scenario key with its kind, default, unit and
// description (--markdown: the reference page docs/scenario.md);
// "velmora-check --tables [--json | --markdown]" lists every column of the
// output files with its kind, unit, decimals and meaning (--markdown: the
// reference page docs/output.md); "velmora-check --schema" prints a JSON
// Schema of a scenario. Exit status:
// 0 with nothing beyond notes (or a file that resolves, or a listing), 1 with
// warnings, 2 with errors (for --resolved, the load's errors; for
// --offered-load, those or the run's refusal; printed as findings) or a
// usage error. Standard output that cannot be written whole (a full disk, a
// closed pipe: SIGPIPE is ignored) gives one line on standard error, "Fatal
// error: exception standard output: REASON", and status 2.
#pragma once

namespace velmora {

int velmora_check_main(int argc, char** argv);

}  // namespace velmora
