#include "driver/run.h"

#include <signal.h>
#include <time.h>

#include <limits>
#include <string_view>

#include "base/fatal_error.h"
#include "base/stream.h"
#include "base/text.h"
#include "designs/tick.h"
#include "driver/progress.h"
#include "models/zfs_txg.h"

namespace velmora {
namespace {

// Ticks between looks at the signals and the progress line: often enough to
// answer within milliseconds, rarely enough to cost nothing.
constexpr int64_t kCheckEveryTicks = 256;

// Rows of the final drain logged between writes, so a long drain does not
// hold them all in memory.
constexpr int64_t kDrainRowsPerWrite = 4096;

std::string_view upper_system(System system) {
  switch (system) {
    case System::kPcs:
      return "PCS";
    case System::kUsm:
      return "USM";
  }
  return "";
}

// Steps now_us to the next tick; false (with now_us at INT64_MAX) when that
// time is not representable.
bool advance_clock(SimState& s) {
  int64_t tick_us = s.scenario.tick_us;
  if (s.now_us > std::numeric_limits<int64_t>::max() - tick_us) {
    s.now_us = std::numeric_limits<int64_t>::max();
    return false;
  }
  s.now_us += tick_us;
  return true;
}

// Holds SIGINT and SIGTERM for the life of the run, so they are taken
// between ticks and never in the middle of a write; the old mask comes back
// at the end.
struct HeldSignals {
  sigset_t held;
  sigset_t old;

  HeldSignals() {
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &held, &old);
  }
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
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

void write_completion(std::FILE* stream, System system, const std::string& summary_path) {
  std::string line;
  append_text(line, upper_system(system), " simulation complete: ", summary_path, "\n");
  write_stream(stream, line, "standard output");
}

}  // namespace

int run_sim(const Scenario& scenario, const RunOptions& options) {
  if (scenario.tick_us <= 0 && scenario.duration_us >= 0) {
    std::string message = "tick_us must be positive, got ";
    append_int(message, scenario.tick_us);
    throw FatalError{message};
  }
  HeldSignals signals;
  RunOutput out;
  SimState s = during("setting up the run", [&] {
    open_run_output(out, options.out_dir, scenario, options.buffer_bytes);
    return new_state(scenario);
  });

  int stop = during("running the simulation", [&] {
    open_first_txg(s);
    write_log(out, scenario, s.log);
    clear_log(s.log);

    Progress progress = start_progress(options.progress_fd, scenario.duration_us);
    int64_t ticks = 0;
    while (s.now_us <= scenario.duration_us) {
      TickResult r = run_tick(s);
      write_timeline_row(out, scenario, timeline_row(s, r));
      write_log(out, scenario, s.log);
      clear_log(s.log);
      ticks += 1;
      if (ticks % kCheckEveryTicks == 0) {
        if (int signal = take_stop_signal(signals)) {
          end_progress(progress);
          return signal;
        }
        update_progress(progress, s.now_us, ticks);
      }
      if (!advance_clock(s)) break;
    }
    end_progress(progress);

    finish_txgs(s);
    for (bool drained = false; !drained;) {
      drained = drain_txgs(s, kDrainRowsPerWrite);
      write_log(out, scenario, s.log);
      clear_log(s.log);
    }
    return take_stop_signal(signals);
  });
  if (stop != 0) return 128 + stop;

  // From here a signal stays held: the run is published or, on a failure,
  // the previous one stays, and the status says which.
  std::string summary_path = during("publishing", [&] { return publish_run(out, s); });
  write_completion(options.completion, scenario.system, summary_path);
  return 0;
}

}  // namespace velmora
