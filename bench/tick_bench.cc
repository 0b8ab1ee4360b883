// Micro-benchmarks of the hot path: one whole tick of each design with the
// default scenario, and the 99th percentile of a full window.
#include <benchmark/benchmark.h>

#include "core/metric_window.h"
#include "core/state.h"
#include "designs/pcs.h"
#include "designs/usm.h"

namespace velmora {
namespace {

void run_ticks(benchmark::State& bench, System system) {
  Scenario scenario;
  scenario.system = system;
  SimState s = new_state(scenario);
  for (auto _ : bench) {
    TickResult r = system == System::kPcs ? tick_pcs(s) : tick_usm(s);
    benchmark::DoNotOptimize(r);
    s.now_us += scenario.tick_us;
  }
  bench.counters["bytes_per_tick"] =
      benchmark::Counter(static_cast<double>(s.rdma_lines.size + s.gpu_lines.size +
                                             s.event_lines.size + s.txg_lines.size) /
                         static_cast<double>(bench.iterations()));
}

void BM_TickPcs(benchmark::State& bench) { run_ticks(bench, System::kPcs); }
void BM_TickUsm(benchmark::State& bench) { run_ticks(bench, System::kUsm); }

void BM_WindowP99(benchmark::State& bench) {
  MetricWindow w;
  for (int i = 0; i < 512; ++i) push_window(w, (i * 7919) % 1000);
  for (auto _ : bench) benchmark::DoNotOptimize(window_p99(w));
}

BENCHMARK(BM_TickPcs);
BENCHMARK(BM_TickUsm);
BENCHMARK(BM_WindowP99);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
