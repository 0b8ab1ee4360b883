// A whole run with no output: the scenario loaded, every tick and the drain
// simulated, the summary made, nothing written. This is what a sweep or a
// plan pays per run; under callgrind, the instructions of a run of N ticks
// minus those of a run of 0 ticks are the no-output cost of N ticks.
//
//   summary_run DESIGN SCENARIO [REPEAT]
//
// prints the summary's length (so the work is not optimised away), the
// wall seconds of the REPEAT runs and the simulated seconds per wall second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/stream.h"
#include "runner/runner.h"
#include "scenario/loader.h"

int main(int argc, char** argv) {
  using namespace velmora;
  int repeat = argc > 3 ? std::atoi(argv[3]) : 1;
  if (argc < 3 || argc > 4 || repeat < 1) {
    std::fprintf(stderr, "usage: summary_run DESIGN SCENARIO [REPEAT]\n");
    return 2;
  }
  return status_of_program([&] {
    Scenario scenario = parse_scenario(system_of_string(argv[1]), argv[2]);
    // The run a sweep makes: the runner with no destination, so nothing is
    // recorded, formatted or written.
    size_t length = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i)
      length += run_scenario(scenario, RunTargets{}, {}).summary.size();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double simulated = static_cast<double>(scenario.duration_us) / 1e6 * repeat;
    std::printf("summary bytes %zu, %.6f s wall, %.0f simulated s per wall s\n", length, seconds,
                simulated / seconds);
    return 0;
  });
}
