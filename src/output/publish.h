// Publication of a run's files as one change, with the last file (the
// run's summary.json) as its commit mark.
//
// First every file is finished: all its bytes written, its size checked,
// closed under a hidden name; a failure there changes nothing under a final
// name. Then the previous mark is moved aside, and each file in order moves
// the previous file of its name aside and takes the name; the mark comes
// last. Any failure on the way moves every name touched back as it was and
// the previous mark back last, so the directory holds the previous run byte
// for byte. Only after the mark is placed are the previous files removed.
//
// A SIGKILL leaves the previous run, or the new one, or (between moving the
// previous mark aside and placing the new one) no mark at all beside a mix:
// a directory that holds a summary.json always holds one complete run.
// Whatever stood under a final name (a link, a FIFO) is moved, never
// followed or opened; a directory there fails before anything moves.
//
// No file is synced to disk: the guarantee covers the process's failures
// and kills, for which the kernel already holds every byte written, not a
// crash of the machine.
#pragma once

#include <span>

#include "output/out_file.h"

namespace velmora {

// Publishes `files` into the directory open as `dir_fd`, the last file as
// the mark. Throws FatalError "PATH: reason" for the first failure, after
// putting everything back; when putting back fails too, the message says
// so and names the hidden file that holds the previous copy.
void publish_files(int dir_fd, std::span<OutFile> files);

}  // namespace velmora
