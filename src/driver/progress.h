// The progress line of a run on a terminal: simulated time over the
// duration, percent done, ticks per second and the time left, rewritten in
// place at most ten times a second and erased when the run ends. Without a
// terminal (fd -1) nothing is ever written, so output meant for files and
// pipes stays exactly as it is.
#pragma once

#include <cstdint>

namespace velmora {

struct Progress {
  int fd = -1;               // the terminal, or -1 for none
  int64_t duration_us = 0;   // µs, the scenario's duration
  int64_t start_ns = 0;      // ns, monotonic clock at the start
  int64_t last_draw_ns = 0;  // ns, monotonic clock at the last drawing
  bool shown = false;        // a line is on the terminal
};

Progress start_progress(int fd, int64_t duration_us);

// Redraws the line if a tenth of a second has passed since the last drawing.
void update_progress(Progress& p, int64_t now_us, int64_t ticks_done);

// Erases the line, if one is shown.
void end_progress(Progress& p);

}  // namespace velmora
