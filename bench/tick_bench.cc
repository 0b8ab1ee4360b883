// Micro-benchmarks of the hot path: one whole tick of each design with the
// default scenario (models and scaling, no printing), printing one tick's
// rows, and a metric window's push and 99th percentile.
#include <benchmark/benchmark.h>

#include <string>

#include "designs/tick.h"
#include "output/csv_files.h"
#include "sim/metric_window.h"
#include "sim/state.h"

namespace velmora {
namespace {

TickResult tick(SimState& s) { return run_tick(s); }

void run_ticks(benchmark::State& bench, System system) {
  Scenario scenario;
  scenario.system = system;
  SimState s = new_state(scenario);
  for (auto _ : bench) {
    TickResult r = tick(s);
    benchmark::DoNotOptimize(r);
    clear_log(s.log);
    s.now_us += scenario.tick_us;
  }
}

void BM_TickPcs(benchmark::State& bench) { run_ticks(bench, System::kPcs); }
void BM_TickUsm(benchmark::State& bench) { run_ticks(bench, System::kUsm); }

// The rows of one default pcs tick, printed into memory.
void BM_PrintTickRows(benchmark::State& bench) {
  Scenario scenario;
  SimState s = new_state(scenario);
  for (int i = 0; i < 200; ++i) {
    clear_log(s.log);
    tick(s);
    s.now_us += scenario.tick_us;
  }
  std::string text;
  for (auto _ : bench) {
    text.clear();
    print_log(scenario, s.log, [&text](OutputFile) -> std::string& { return text; });
    benchmark::DoNotOptimize(text.data());
  }
  bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * text.size()));
}

void BM_WindowPush(benchmark::State& bench) {
  MetricWindow w;
  double x = 0.0;
  for (auto _ : bench) {
    x = x * 1.1 + 1.0;
    if (x > 1e6) x = 0.5;
    push_window(w, x);
  }
  benchmark::DoNotOptimize(w);
}

void BM_WindowP99(benchmark::State& bench) {
  MetricWindow w;
  for (int i = 0; i < 512; ++i) push_window(w, (i * 7919) % 1000);
  for (auto _ : bench) benchmark::DoNotOptimize(window_p99(w));
}

BENCHMARK(BM_TickPcs);
BENCHMARK(BM_TickUsm);
BENCHMARK(BM_PrintTickRows);
BENCHMARK(BM_WindowPush);
BENCHMARK(BM_WindowP99);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
