/*
 * Checks how a tick's arrivals become kernel specs and how model_gpu_kernels turns specs into
 * recorded kernel runs, submit events, utilisation, latency and a backlog carried in GpuState from
 * one call to the next. make_kernel_specs takes the interactive, batch and restore arrival counts.
 * model_gpu_kernels records only specs with a nonzero batch size, with kernel ids that keep
 * counting across calls through the recorder. A kernel's duration is a fixed 7.5 µs, plus the
 * larger of its compute and HBM times, plus the RDMA wait passed in, plus any queued backlog.
 */
#include "models/gpu_kernels.h"

#include <gtest/gtest.h>

#include <span>
#include <variant>
#include <vector>

#include "support/model_rig.h"

namespace velmora {
namespace {

using testing::context_of;
using testing::ModelRig;

// The default pool: 1 pod × 2 racks × 4 nodes × 8 GPUs = 64 GPUs on 8 nodes,
// 650 TFLOP/s each; HBM moves (64 × 3000) × 125 = 24e6 bytes/µs.
constexpr double kGpus = 64.0;
constexpr double kTflopsPerGpu = 650.0;
constexpr double kHbmBytesPerUs = (64.0 * 3000.0) * 125.0;
constexpr double kPromptK = 1536 / 1000.0;  // thousands of prompt tokens a request

// The counts 2, 3, 5 land as batch sizes: interactive feeds the prefill and decode kernels, batch
// the batch prefill, and restore the checksum kernel.
TEST(GpuKernels, FourKernelsFromTheTicksArrivals) {
  Workload w;
  std::array<KernelSpec, 4> work = make_kernel_specs(w, 2, 3, 5);
  const struct {
    const char* type;
    int64_t batch_size;
    double flops_t;
    int64_t hbm_bytes;
    int64_t rdma_bytes;
    double occupancy;
  } kWant[] = {
      // 2 × 1.536 × 0.9 TFLOP; 2 × 128 MiB; 2 × 768 KiB of KV to hydrate
      {"prefill_attention_gemm", 2, 2.0 * kPromptK * 0.9, 268435456, 1572864, 0.72},
      // 2 × 128 tokens × 0.03 TFLOP; 2 × 128 × 0.25 MiB; 2 × 192 KiB of KV written
      {"decode_attention_kv", 2, 2.0 * 128.0 * 0.03, 67108864, 393216, 0.58},
      // 3 × 1.536 × 0.9 × 1.65 TFLOP; trunc(3 × 128 × 1.1 MiB = 442918502.4 bytes);
      // 3 × 512 KiB of objects read
      {"batch_prefill_gemm", 3, 3.0 * kPromptK * 0.9 * 1.65, 442918502, 1572864, 0.8},
      // 5 × 0.18 TFLOP; 5 × 32 MiB; 5 × 1024 KiB of objects written
      {"checksum_compress_or_vector_index", 5, 5.0 * 0.18, 167772160, 5242880, 0.38},
  };
  for (size_t i = 0; i < work.size(); ++i) {
    SCOPED_TRACE(kWant[i].type);
    EXPECT_EQ(work[i].kernel_type, kWant[i].type);
    EXPECT_EQ(work[i].batch_size, kWant[i].batch_size);
    // Exact double equality holds only because each expected value multiplies in the same order
    // the code does.
    EXPECT_EQ(work[i].flops_t, kWant[i].flops_t);
    EXPECT_EQ(work[i].hbm_bytes, kWant[i].hbm_bytes);
    EXPECT_EQ(work[i].rdma_bytes, kWant[i].rdma_bytes);
    EXPECT_EQ(work[i].occupancy, kWant[i].occupancy);
  }
}

TEST(GpuKernels, OneInteractiveRequestWithDefaults) {
  ModelRig rig;
  GpuState gpu;
  std::array<KernelSpec, 4> work = make_kernel_specs(Workload{}, 1, 0, 0);
  // The last argument is the RDMA wait added to every run kernel; zero here, so the durations
  // below are launch plus compute.
  GpuKernelResult r = model_gpu_kernels(context_of(rig), gpu, work, 0.0);

  // prefill: 1.3824 TFLOP on 64 × 0.72 = 46.08 GPUs, 128 MiB of HBM
  double prefill_compute = (1.0 * kPromptK * 0.9 / ((kGpus * 0.72) * kTflopsPerGpu)) * 1e6;
  double prefill_mem = 134217728.0 / kHbmBytesPerUs;
  double prefill = 7.5 + prefill_compute;  // compute-bound: 46.15 µs against 5.59
  // decode: 3.84 TFLOP on 64 × 0.58 = 37.12 GPUs, 32 MiB of HBM
  double decode_compute = (1.0 * 128.0 * 0.03 / ((kGpus * 0.58) * kTflopsPerGpu)) * 1e6;
  double decode_mem = 33554432.0 / kHbmBytesPerUs;
  double decode = 7.5 + decode_compute;

  const TickLog& log = rig.recorder.log;
  ASSERT_EQ(log.kernels.size(), 2u);  // batch and restore kernels of 0 requests do not run
  const struct {
    const char* type;
    int64_t hbm_bytes;
    int64_t rdma_bytes;
    double occupancy;
    double compute_us;
    double mem_us;
    double duration_us;
  } kWant[] = {
      {"prefill_attention_gemm", 134217728, 786432, 0.72, prefill_compute, prefill_mem, prefill},
      {"decode_attention_kv", 33554432, 196608, 0.58, decode_compute, decode_mem, decode},
  };
  for (size_t i = 0; i < log.kernels.size(); ++i) {
    SCOPED_TRACE(kWant[i].type);
    const KernelRun& k = log.kernels[i];
    EXPECT_EQ(k.time_us, 0);
    // Ids start at 1 and follow the order of the kernels that run, so a skipped spec leaves no
    // gap.
    EXPECT_EQ(k.kernel_id, static_cast<int64_t>(i) + 1);
    EXPECT_EQ(k.kernel_type, kWant[i].type);
    EXPECT_EQ(k.batch_size, 1);
    EXPECT_EQ(k.gpus, 64);
    EXPECT_EQ(k.node_count, 8);
    EXPECT_EQ(k.flops_t, work[i].flops_t);
    EXPECT_EQ(k.hbm_bytes, kWant[i].hbm_bytes);
    EXPECT_EQ(k.rdma_bytes, kWant[i].rdma_bytes);
    EXPECT_EQ(k.occupancy, kWant[i].occupancy);
    // Both times are recorded even though only the larger, compute here, enters the duration.
    EXPECT_EQ(k.compute_us, kWant[i].compute_us);
    EXPECT_EQ(k.mem_us, kWant[i].mem_us);
    EXPECT_EQ(k.rdma_wait_us, 0.0);
    EXPECT_EQ(k.queue_us, 0.0);
    EXPECT_EQ(k.duration_us, kWant[i].duration_us);

    const Event& e = log.events[i];
    EXPECT_EQ(e.id, static_cast<int64_t>(i) + 1);
    EXPECT_EQ(e.kind, EventKind::kGpuKernelSubmit);
    EXPECT_EQ(e.bytes, kWant[i].rdma_bytes);
    const KernelDetail& d = std::get<KernelDetail>(e.detail);
    EXPECT_EQ(d.kernel_type, kWant[i].type);
    EXPECT_EQ(d.batch_size, 1);
    EXPECT_EQ(d.duration_us, kWant[i].duration_us);
  }
  EXPECT_EQ(log.events.size(), 2u);

  // busy = prefill × 0.72 + decode × 0.58, over 64 GPUs × 1000 µs
  EXPECT_EQ(r.gpu_util, (prefill * 0.72 + decode * 0.58) / (kGpus * 1000.0));
  // With two samples, the p99 is the larger one; decode's 159.15 µs exceeds prefill's 46.15.
  EXPECT_EQ(r.gpu_p99_us, decode);
  // kernel_count counts every spec passed, including the two with batch size 0 that recorded
  // nothing.
  EXPECT_EQ(r.kernel_count, 4);
  EXPECT_EQ(gpu.backlog_us, 0.0);  // 2.1 µs of busy time a GPU is far below the tick
  // Each run kernel's duration goes into the latency window; each call adds one utilisation
  // sample.
  EXPECT_EQ(window_samples(gpu.latency_window), (std::vector<double>{prefill, decode}));
  EXPECT_EQ(window_samples(gpu.util_window), std::vector<double>{r.gpu_util});
}

TEST(GpuKernels, OccupancyIsClampedForTheTimesNotInTheRecord) {
  ModelRig rig;
  GpuState gpu;
  const KernelSpec work[] = {
      kernel_spec("skipped", 0, 1.0, 1.0, 1.0, 0.5),
      kernel_spec("wide", 1, 1.0, 0.0, 0.0, 3.0),
      kernel_spec("narrow", 2, 1.0, 0.0, 0.0, 0.001),
  };
  // The 2.5 µs RDMA wait is added to each run kernel's duration and is recorded as rdma_wait_us.
  GpuKernelResult r = model_gpu_kernels(context_of(rig), gpu, work, 2.5);
  // wide runs on all 64 GPUs (occupancy held at 1.0), narrow on 64 × 0.05 = 3.2
  double wide = ((7.5 + (1.0 / (kGpus * kTflopsPerGpu)) * 1e6) + 2.5);
  double narrow = ((7.5 + (1.0 / ((kGpus * 0.05) * kTflopsPerGpu)) * 1e6) + 2.5);
  const TickLog& log = rig.recorder.log;
  ASSERT_EQ(log.kernels.size(), 2u);
  EXPECT_EQ(log.kernels[0].kernel_id, 1);  // the kernel of 0 requests takes no id
  // The record keeps the occupancy as given, unclamped.
  EXPECT_EQ(log.kernels[0].occupancy, 3.0);
  EXPECT_EQ(log.kernels[0].rdma_wait_us, 2.5);
  EXPECT_EQ(log.kernels[0].duration_us, wide);
  EXPECT_EQ(log.kernels[1].occupancy, 0.001);
  EXPECT_EQ(log.kernels[1].duration_us, narrow);
  // busy counts wide whole and narrow at the least share, 0.01
  EXPECT_EQ(r.gpu_util, (wide * 1.0 + narrow * 0.01) / (kGpus * 1000.0));
  // Three specs were passed, one skipped.
  EXPECT_EQ(r.kernel_count, 3);

  // A second call continues from the recorder's last id: its two run kernels take 3 and 4.
  model_gpu_kernels(context_of(rig), gpu, work, 0.0);
  EXPECT_EQ(log.kernels.back().kernel_id, 4);
  EXPECT_EQ(rig.recorder.last_kernel_id, 4);
}

TEST(GpuKernels, BacklogSaturatesAndDrains) {
  ModelRig rig;
  GpuState gpu;
  const KernelSpec heavy[] = {kernel_spec("heavy", 1, 1e9, 0.0, 0.0, 1.0)};
  model_gpu_kernels(context_of(rig), gpu, heavy, 0.0);
  // 1e9 TFLOP would need far more time; the backlog is held at 20000 µs.
  EXPECT_EQ(gpu.backlog_us, 20000.0);

  GpuKernelResult idle =
      model_gpu_kernels(context_of(rig), gpu, std::span<const KernelSpec>(), 0.0);
  // A call with no specs still drains the backlog by one 1000 µs tick and reports zero utilisation
  // and latency.
  EXPECT_EQ(idle.gpu_util, 0.0);
  EXPECT_EQ(idle.gpu_p99_us, 0.0);
  EXPECT_EQ(gpu.backlog_us, 19000.0);  // one tick drained

  const KernelSpec light[] = {kernel_spec("light", 1, 0.0, 0.0, 0.0, 1.0)};
  GpuKernelResult queued = model_gpu_kernels(context_of(rig), gpu, light, 0.0);
  const KernelRun& k = rig.recorder.log.kernels.back();
  // The whole backlog carried in is the new kernel's queue time and is added to its duration.
  EXPECT_EQ(k.queue_us, 19000.0);
  EXPECT_EQ(k.duration_us, 19007.5);  // ((7.5 + 0) + 0) + 19000
  EXPECT_EQ(queued.gpu_p99_us, 19007.5);
  // (19007.5 busy over 64 GPUs + 19000) − 1000
  EXPECT_EQ(gpu.backlog_us, (19007.5 / kGpus + 19000.0) - 1000.0);
}

// A topology with no GPUs, or no racks, still models each kernel on one GPU so the divisions stay
// finite.
TEST(GpuKernels, NoGpusStillRunOnOne) {
  const struct {
    const char* name;
    int64_t racks_per_pod;
    int64_t gpus_per_node;
    int64_t nodes;
  } kCases[] = {
      {"no GPUs in a node", 2, 0, 8},
      {"no racks", 0, 8, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ModelRig rig;
    rig.topology.racks_per_pod = c.racks_per_pod;
    rig.topology.gpus_per_node = c.gpus_per_node;
    rig.topology.gpu_tflops_per_gpu = 0.0;
    GpuState gpu;
    const KernelSpec work[] = {kernel_spec("k", 1, 5.0, 1.0, 0.0, 0.5)};
    GpuKernelResult r = model_gpu_kernels(context_of(rig), gpu, work, 0.0);
    ASSERT_EQ(rig.recorder.log.kernels.size(), 1u);
    const KernelRun& k = rig.recorder.log.kernels[0];
    // The GPU count is held at one at least.
    EXPECT_EQ(k.gpus, 1);
    // Node count comes from racks × nodes per rack, 2 × 4 = 8, even with no GPUs in a node; with
    // no racks it is held at 1.
    EXPECT_EQ(k.node_count, c.nodes);
    EXPECT_EQ(k.compute_us, 0.0);  // no TFLOP/s: the division gives 0
    // 1 MiB over one GPU's (1 × 3000) × 125 bytes/µs
    EXPECT_EQ(k.mem_us, 1048576.0 / 375000.0);
    EXPECT_EQ(k.duration_us, 7.5 + 1048576.0 / 375000.0);
    // Utilisation divides busy time, duration × 0.5, by one GPU × 1000 µs.
    EXPECT_EQ(r.gpu_util, (k.duration_us * 0.5) / (1.0 * 1000.0));
  }
}

}  // namespace
}  // namespace velmora
