/*
 * Turns a tick's request counts into kernel descriptions and times them against the GPU pool of
 * the live topology. make_kernel_specs scales per-request workload costs by the counts, and
 * model_gpu_kernels walks the specs in order, each run kernel adding a duration sample and
 * occupancy-weighted busy time. The busy total then sets the tick's utilisation and the backlog
 * stored in GpuState, which the next call reads as every kernel's queue time. Each run kernel
 * takes a fresh id from the recorder, adds a KernelRun when the log is kept, and emits a submit
 * event.
 */
#include "models/gpu_kernels.h"

#include "base/numeric.h"
#include "base/units.h"

namespace velmora {
namespace {

constexpr double kPromptTokensPerK = 1000.0;  // tokens per thousand
constexpr double kDecodeHbmShare = 0.25;      // of a request's HBM traffic, per decode
constexpr double kBatchPrefillFlopFactor = 1.65;
constexpr double kBatchPrefillHbmFactor = 1.1;
constexpr double kChecksumFlopT = 0.18;  // teraFLOP per restore
constexpr double kChecksumHbmMb = 32.0;  // MiB per restore
constexpr double kPrefillOccupancy = 0.72;
constexpr double kDecodeOccupancy = 0.58;
constexpr double kBatchPrefillOccupancy = 0.8;
constexpr double kChecksumOccupancy = 0.38;
constexpr double kMinOccupancy = 0.05;  // of the pool, for a kernel's compute
constexpr double kMinBusyShare = 0.01;  // of a kernel's duration, counted as busy
constexpr double kLaunchUs = 7.5;       // µs per kernel launch
constexpr double kMaxBacklogUs = 20000.0;

}  // namespace

KernelSpec kernel_spec(std::string_view kernel_type, int64_t batch_size, double flops_t,
                       double hbm_mb, double rdma_kb, double occupancy) {
  KernelSpec spec;
  spec.kernel_type = kernel_type;
  spec.batch_size = batch_size;
  spec.flops_t = flops_t;
  // Example: 2.5 MiB gives 2.5 × 1024 × 1024 = 2621440 bytes.
  spec.hbm_bytes = trunc_sat(hbm_mb * kBytesPerKib * kBytesPerKib);
  spec.rdma_bytes = trunc_sat(rdma_kb * kBytesPerKib);
  spec.occupancy = occupancy;
  return spec;
}

std::array<KernelSpec, 4> make_kernel_specs(const Workload& w, int64_t interactive, int64_t batch,
                                            int64_t restore) {
  double i = static_cast<double>(interactive);
  double b = static_cast<double>(batch);
  double r = static_cast<double>(restore);
  // Prefill work is costed per thousand prompt tokens: 10 interactive requests of 2048 tokens at
  // 0.5 teraFLOP per thousand give 10 × 2.048 × 0.5 = 10.24 teraFLOP.
  double prompt_k = static_cast<double>(w.avg_prompt_tokens) / kPromptTokensPerK;
  double output_tokens = static_cast<double>(w.avg_output_tokens);
  // The array order is the order the kernels run, take ids and appear in the trace; a batch
  // request costs 1.65 times the prefill FLOPs and 1.1 times the HBM of an interactive one, and
  // decode moves a quarter of its HBM traffic.
  return {
      kernel_spec("prefill_attention_gemm", interactive, i * prompt_k * w.gpu_flop_t_per_prompt_1k,
                  i * w.gpu_hbm_mb_per_req, i * w.kv_hydrate_kb, kPrefillOccupancy),
      kernel_spec("decode_attention_kv", interactive,
                  i * output_tokens * w.gpu_flop_t_per_decode_token,
                  i * w.gpu_hbm_mb_per_req * kDecodeHbmShare, i * w.kv_write_kb, kDecodeOccupancy),
      kernel_spec("batch_prefill_gemm", batch,
                  b * prompt_k * w.gpu_flop_t_per_prompt_1k * kBatchPrefillFlopFactor,
                  b * w.gpu_hbm_mb_per_req * kBatchPrefillHbmFactor, b * w.object_read_kb,
                  kBatchPrefillOccupancy),
      kernel_spec("checksum_compress_or_vector_index", restore, r * kChecksumFlopT,
                  r * kChecksumHbmMb, r * w.object_write_kb, kChecksumOccupancy),
  };
}

GpuKernelResult model_gpu_kernels(const ModelContext& c, GpuState& gpu,
                                  std::span<const KernelSpec> specs, double rdma_wait_us) {
  const Topology& t = c.topology;
  // The floor of 1 keeps the divisions by gpu_count below finite; gpus and nodes otherwise only go
  // into the log row.
  int64_t gpus = max_first<int64_t>(1, total_gpus(t));
  int64_t nodes = max_first<int64_t>(1, total_gpu_nodes(t));
  double gpu_count = static_cast<double>(gpus);
  double tick = static_cast<double>(c.tick_us);
  // A gpu_speed fault's factor (1 without one) slows every GPU here, and only here.
  double tflops_per_gpu = t.gpu_tflops_per_gpu * t.gpu_speed_factor;

  double busy_us = 0.0;
  SampleList durations;
  for (const KernelSpec& spec : specs) {
    // A skipped kernel takes no id and adds no sample, busy time or event.
    if (spec.batch_size <= 0) continue;
    int64_t kernel_id = next_kernel_id(c.recorder);
    // Example: 8 GPUs at occupancy 0.72 give 5.76; an occupancy of 0.01 is raised to 0.05, giving
    // 0.4, which the floor lifts to one GPU.
    double effective_gpus = max_first(1.0, gpu_count * fclamp(kMinOccupancy, 1.0, spec.occupancy));
    // With 100 TFLOPS per GPU, 10.24 teraFLOP over 5.76 GPUs takes 10.24 / 576 s, about 17778 µs.
    double compute_us = div0(spec.flops_t, effective_gpus * tflops_per_gpu) * kUsPerSecond;
    // Memory time uses the whole pool's bandwidth, not the occupancy share.
    double hbm_rate = gpu_count * t.gpu_hbm_gbps_per_gpu * kBytesPerUsPerGbps;
    double mem_us = div0(static_cast<double>(spec.hbm_bytes), hbm_rate);
    // Every kernel of the tick sees the same queue time: the backlog is only updated after the
    // loop.
    double queue_us = min_first(kMaxBacklogUs, gpu.backlog_us);
    // Example: 7.5 + max(17778, 2000) + 40 µs of RDMA wait + 0 queue = 17825.5 µs.
    double duration_us = ((kLaunchUs + max_first(compute_us, mem_us)) + rdma_wait_us) + queue_us;
    busy_us = busy_us + duration_us * fclamp(kMinBusyShare, 1.0, spec.occupancy);
    add_sample(durations, duration_us);
    push_window(gpu.latency_window, duration_us);
    if (c.recorder.keeps_log) {
      c.recorder.log.kernels.push_back(KernelRun{
          .time_us = c.now_us,
          .kernel_id = kernel_id,
          .kernel_type = spec.kernel_type,
          .batch_size = spec.batch_size,
          .gpus = gpus,
          .node_count = nodes,
          .flops_t = spec.flops_t,
          .hbm_bytes = spec.hbm_bytes,
          .rdma_bytes = spec.rdma_bytes,
          .occupancy = spec.occupancy,
          .compute_us = compute_us,
          .mem_us = mem_us,
          .rdma_wait_us = rdma_wait_us,
          .queue_us = queue_us,
          .duration_us = duration_us,
      });
    }
    emit_event(c.recorder, c.now_us, EventKind::kGpuKernelSubmit, spec.rdma_bytes,
               KernelDetail{spec.kernel_type, spec.batch_size, duration_us});
  }

  GpuKernelResult result;
  // Durations can exceed the tick, so this can exceed 1. Example: 12834.4 µs busy over 8 GPUs ×
  // 10000 µs gives about 0.16.
  result.gpu_util = div0(busy_us, gpu_count * tick);
  // Example: 12834.4 / 8 ≈ 1604.3 µs per GPU against a 10000 µs tick leaves no backlog; with a
  // 1000 µs tick, 604.3 µs carry over.
  gpu.backlog_us =
      min_first(kMaxBacklogUs, max_first(0.0, (busy_us / gpu_count + gpu.backlog_us) - tick));
  push_window(gpu.util_window, result.gpu_util);
  result.gpu_p99_us = p99_of(durations);
  result.kernel_count = static_cast<int64_t>(specs.size());
  return result;
}

}  // namespace velmora
