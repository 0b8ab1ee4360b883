// The program entry: command line, scenario load, design-mismatch warning (the
// scenario's system wins), run (driver/run.h). Every failure after the
// command-line stage is fatal (base/stream.h's fatal): standard output is
// flushed, "Fatal error: exception " and the message go to standard error,
// and the status is 2.
#pragma once

namespace velmora {

// Returns the process exit status.
int velmora_main(int argc, char** argv);

}  // namespace velmora
