#include "driver/run.h"

#include <signal.h>
#include <time.h>

#include <string>
#include <string_view>

#include "base/stream.h"
#include "base/text.h"
#include "driver/progress.h"
#include "output/summary.h"
#include "runner/runner.h"

namespace velmora {
namespace {

std::string_view upper_system(System system) {
  switch (system) {
    case System::kPcs:
      return "PCS";
    case System::kUsm:
      return "USM";
  }
  return "";
}

// SIGINT and SIGTERM, held from construction; the old mask comes back at the
// end unless they are to stay held until the process ends.
struct HeldSignals {
  sigset_t held;
  sigset_t old;
  bool restore;

  explicit HeldSignals(bool to_exit) : restore(!to_exit) {
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &held, &old);
  }
  ~HeldSignals() {
    if (restore) pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};

// The number of a held signal that has arrived, taken so it is not delivered
// later, or 0.
int take_stop_signal(const HeldSignals& signals) {
  timespec no_wait{};
  int signal = sigtimedwait(&signals.held, nullptr, &no_wait);
  return signal > 0 ? signal : 0;
}

// The progress line, erased however the run ends (a signal, a failure), so
// nothing written to the terminal after it lands on its line.
struct ProgressLine {
  Progress progress;

  ~ProgressLine() { end_progress(progress); }
};

void write_completion(std::FILE* stream, System system, const std::string& summary_path) {
  std::string line;
  append_text(line, upper_system(system), " simulation complete: ", summary_path, "\n");
  write_stream(stream, line, "standard output");
}

}  // namespace

int run_sim(const Scenario& scenario, const RunOptions& options) {
  HeldSignals signals(options.hold_signals_to_exit);
  int signal = 0;
  RunOutcome outcome;
  {
    ProgressLine line{start_progress(options.progress_fd, scenario.duration_us)};
    RunTargets targets{.out_dir = options.out_dir, .buffer_bytes = options.buffer_bytes};
    outcome = run_scenario(scenario, targets, [&](const Simulation& sim) {
      signal = take_stop_signal(signals);
      if (signal != 0) return true;
      // The drain has no ticks to count: the line goes before publishing.
      if (sim.draining) {
        end_progress(line.progress);
      } else {
        update_progress(line.progress, sim.now_us, sim.ticks);
      }
      return false;
    });
  }
  if (outcome.stopped) return 128 + signal;
  write_completion(options.completion, scenario.system, outcome.summary_path);
  // The files keep the wrapped counts as the run made them; the run is not
  // reported as sound without a word.
  for (const std::string& key : outcome.wrapped)
    write_all(options.warnings, wrapped_count_warning(key) + "\n");
  return 0;
}

}  // namespace velmora
