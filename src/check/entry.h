// The velmora-check program: reads its command line (check/cli.h) and prints
// what it asks for: the findings of each scenario file, one a line (or a
// JSON array with --json), or one listing (listings/: --resolved,
// --offered-load, --keys, --keys --markdown, --tables, --tables --markdown,
// --schema). Exit status: 0 with
// nothing beyond notes (or a file that resolves, or a listing), 1 with
// warnings, 2 with errors (for --resolved, the load's errors; for
// --offered-load, those or the run's refusal; printed as findings) or a
// usage error. Standard output that cannot be written whole (a full disk, a
// closed pipe: SIGPIPE is ignored) gives one line on standard error, "Fatal
// error: exception standard output: REASON", and status 2.
#pragma once

namespace velmora {

int velmora_check_main(int argc, char** argv);

}  // namespace velmora
