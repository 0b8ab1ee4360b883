// The GPU kernel model. A tick's requests become four kernels; each runs for
// the larger of its compute and HBM time plus a 7.5 µs launch, the tick's
// fabric p99 as RDMA wait and the GPU backlog carried from earlier ticks. The
// occupancy-weighted busy time gives the tick's utilisation and the next
// backlog, kept within 0..20000 µs. Zero GPU capacity is guarded: at least
// one GPU and node, and divisions by zero capacity give 0.0.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "models/context.h"
#include "sim/metric_window.h"

namespace velmora {

struct KernelSpec {
  std::string_view kernel_type;
  int64_t batch_size = 0;  // requests; a kernel of 0 or less is not run
  double flops_t = 0.0;    // teraFLOP
  int64_t hbm_bytes = 0;   // bytes through GPU memory
  int64_t rdma_bytes = 0;  // bytes over RDMA, shown in the trace
  double occupancy = 0.0;  // fraction of the GPU pool, printed unclamped
};

// hbm_bytes = trunc(hbm_mb × 1024 × 1024); rdma_bytes = trunc(rdma_kb × 1024).
KernelSpec kernel_spec(std::string_view kernel_type, int64_t batch_size, double flops_t,
                       double hbm_mb, double rdma_kb, double occupancy);

// The four kernels of a tick, from its interactive, batch and restore counts.
std::array<KernelSpec, 4> make_kernel_specs(const Workload& w, int64_t interactive, int64_t batch,
                                            int64_t restore);

struct GpuKernelResult {
  double gpu_util = 0.0;     // occupancy-weighted busy time over available GPU time
  double gpu_p99_us = 0.0;   // µs, p99 of this tick's kernel durations
  int64_t kernel_count = 0;  // specs passed in, skipped ones included
};

// What the GPU pool carries from tick to tick.
struct GpuState {
  double backlog_us = 0.0;        // µs of GPU work carried over, 0..20000
  MetricWindow latency_window{};  // µs, one sample per kernel run
  MetricWindow util_window{};     // utilisation, one per tick
};

// Runs the kernels in order with `rdma_wait_us` (the tick's fabric p99).
GpuKernelResult model_gpu_kernels(const ModelContext& c, GpuState& gpu,
                                  std::span<const KernelSpec> specs, double rdma_wait_us);

}  // namespace velmora
