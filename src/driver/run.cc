#include "driver/run.h"

#include <signal.h>
#include <time.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/fatal_error.h"
#include "base/stream.h"
#include "base/text.h"
#include "core/simulation.h"
#include "driver/progress.h"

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
  if (std::optional<std::string> refused = refusal(scenario)) throw FatalError{*refused};
  HeldSignals signals;
  RunOutput out;
  Simulation sim = during("setting up the run", [&] {
    open_run_output(out, options.out_dir, scenario, options.buffer_bytes);
    return begin(scenario);
  });

  int stop = during("running the simulation", [&] {
    Progress progress = start_progress(options.progress_fd, scenario.duration_us);
    int signal = 0;
    run_through(sim, RunHooks{
                         .take = [&](const Simulation&) { write_log(out, scenario, records(sim)); },
                         .stop =
                             [&](const Simulation&) {
                               signal = take_stop_signal(signals);
                               if (signal == 0 && !sim.draining) {
                                 update_progress(progress, sim.now_us, sim.ticks);
                               }
                               return signal != 0;
                             },
                     });
    end_progress(progress);
    return signal;
  });
  if (stop != 0) return 128 + stop;

  // From here a signal stays held: the run is published or, on a failure,
  // the previous one stays, and the status says which.
  std::string summary_path = during("publishing", [&] { return publish_run(out, sim); });
  write_completion(options.completion, scenario.system, summary_path);
  return 0;
}

}  // namespace velmora
