/*
 * Draws and erases a one-line progress report on a terminal descriptor. start_progress stamps the
 * monotonic start, update_progress is called as the run advances and redraws at most once per
 * kRedrawNs, and end_progress erases the line. Progress carries the shared state: shown ties
 * erasing to an actual drawing, and an fd below zero turns every update into a no-op.
 */
#include "driver/progress.h"

#include <time.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "base/numeric.h"
#include "base/text.h"
#include "output/writer.h"

namespace velmora {
namespace {

constexpr int64_t kRedrawNs = 100000000;  // ns between drawings

int64_t monotonic_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Seconds are scaled to nanoseconds before tv_nsec is added; an int64 holds roughly 292 years of
  // nanoseconds.
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Best effort: a terminal that cannot take the line does not stop the run.
void write_terminal(int fd, std::string_view text) {
  (void)write_whole(fd, text.data(), text.size());
}

// "1h02m", "3m05s", "42s"
void append_duration(std::string& out, int64_t seconds) {
  if (seconds >= 3600) {
    // Minutes print as two digits, tens then units: 3725 s gives 1h, then 125/60 = 2 gives 0 and
    // 2, so "1h02m".
    append_text(out, seconds / 3600, "h", (seconds % 3600) / 60 / 10, (seconds % 3600) / 60 % 10,
                "m");
  } else if (seconds >= 60) {
    append_text(out, seconds / 60, "m", seconds % 60 / 10, seconds % 60 % 10, "s");
  } else {
    append_text(out, seconds, "s");
  }
}

}  // namespace

Progress start_progress(int fd, int64_t duration_us) {
  Progress p;
  p.fd = fd;
  p.duration_us = duration_us;
  p.start_ns = monotonic_ns();
  // Starting last_draw_ns at the start holds back the first drawing until a tenth of a second has
  // passed.
  p.last_draw_ns = p.start_ns;
  return p;
}

void update_progress(Progress& p, int64_t now_us, int64_t ticks_done) {
  if (p.fd < 0) return;
  int64_t now_ns = monotonic_ns();
  if (now_ns - p.last_draw_ns < kRedrawNs) return;
  p.last_draw_ns = now_ns;
  double elapsed_s = static_cast<double>(now_ns - p.start_ns) / 1e9;
  double simulated = static_cast<double>(now_us);
  double duration = static_cast<double>(p.duration_us);
  // fraction = now / duration; ticks/s = ticks / elapsed; left = elapsed × (1 − fraction) /
  // fraction
  double fraction = fclamp(0.0, 1.0, div0(simulated, duration));
  double ticks_per_s = div0(static_cast<double>(ticks_done), elapsed_s);
  double left_s = div0(elapsed_s * (1.0 - fraction), fraction);

  std::string line = "\rvelmora: ";
  append_text(line, f3(simulated / 1e6), " s of ", f3(duration / 1e6), " s simulated (",
              trunc_sat(fraction * 100.0), "%), ", trunc_sat(ticks_per_s), " ticks/s, ");
  append_duration(line, trunc_sat(left_s));
  // \x1b[K clears the rest of the terminal line, so a shorter line leaves no characters of a
  // longer earlier one.
  append_text(line, " left\x1b[K");
  write_terminal(p.fd, line);
  p.shown = true;
}

void end_progress(Progress& p) {
  // Erasing only after a drawing leaves a terminal untouched when nothing was shown; with fd -1
  // shown is never set.
  if (!p.shown) return;
  write_terminal(p.fd, "\r\x1b[K");
  p.shown = false;
}

}  // namespace velmora
