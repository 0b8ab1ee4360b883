// Micro-benchmarks of the hot path: one whole tick of each design with the
// default scenario (models and scaling, no printing), with its records kept
// and, as a summary-only run steps, dropped; printing one tick's rows; and a
// metric window's push (ordered, and counting above a limit) and 99th
// percentile.
#include <benchmark/benchmark.h>

#include <limits>
#include <string>

#include "core/simulation.h"
#include "output/csv_files.h"
#include "sim/metric_window.h"

namespace velmora {
namespace {

// Ticks of the default scenario, run for ever: the duration is moved out of
// reach so every iteration is one whole tick.
void run_ticks(benchmark::State& bench, System system, RecordLog log) {
  Scenario scenario;
  scenario.system = system;
  scenario.duration_us = std::numeric_limits<int64_t>::max();
  Simulation sim = begin(scenario, log);
  for (auto _ : bench) {
    bool ran = step(sim);
    benchmark::DoNotOptimize(ran);
  }
}

void BM_TickPcs(benchmark::State& bench) { run_ticks(bench, System::kPcs, RecordLog::kKept); }
void BM_TickUsm(benchmark::State& bench) { run_ticks(bench, System::kUsm, RecordLog::kKept); }
void BM_TickPcsDropped(benchmark::State& bench) {
  run_ticks(bench, System::kPcs, RecordLog::kDropped);
}
void BM_TickUsmDropped(benchmark::State& bench) {
  run_ticks(bench, System::kUsm, RecordLog::kDropped);
}

// The rows of one default pcs tick (the 200th), printed into memory.
void BM_PrintTickRows(benchmark::State& bench) {
  Scenario scenario;
  Simulation sim = begin(scenario);
  for (int i = 0; i < 200; ++i) step(sim);
  std::string text;
  for (auto _ : bench) {
    text.clear();
    print_log(scenario, records(sim), [&text](OutputFile) -> std::string& { return text; });
    benchmark::DoNotOptimize(text.data());
  }
  bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * text.size()));
}

void push_windows(benchmark::State& bench, bool counting) {
  MetricWindow w;
  if (counting) count_above(w, 1e5);
  double x = 0.0;
  for (auto _ : bench) {
    x = x * 1.1 + 1.0;
    if (x > 1e6) x = 0.5;
    push_window(w, x);
  }
  benchmark::DoNotOptimize(w);
}

void BM_WindowPush(benchmark::State& bench) { push_windows(bench, false); }
void BM_WindowPushCounting(benchmark::State& bench) { push_windows(bench, true); }

void BM_WindowP99(benchmark::State& bench) {
  MetricWindow w;
  for (int i = 0; i < 512; ++i) push_window(w, (i * 7919) % 1000);
  for (auto _ : bench) benchmark::DoNotOptimize(window_p99(w));
}

BENCHMARK(BM_TickPcs);
BENCHMARK(BM_TickUsm);
BENCHMARK(BM_TickPcsDropped);
BENCHMARK(BM_TickUsmDropped);
BENCHMARK(BM_PrintTickRows);
BENCHMARK(BM_WindowPush);
BENCHMARK(BM_WindowPushCounting);
BENCHMARK(BM_WindowP99);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
