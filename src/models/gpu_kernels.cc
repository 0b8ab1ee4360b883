#include "models/gpu_kernels.h"

#include "base/numeric.h"
#include "sim/events.h"

namespace velmora {

KernelSpec mk(std::string_view kernel_type, int64_t batch_size, double flops_t, double hbm_mb,
              double rdma_kb, double occupancy) {
  KernelSpec spec;
  spec.kernel_type = kernel_type;
  spec.batch_size = batch_size;
  spec.flops_t = flops_t;
  spec.hbm_bytes = trunc_sat(hbm_mb * 1024.0 * 1024.0);
  spec.rdma_bytes = trunc_sat(rdma_kb * 1024.0);
  spec.occupancy = occupancy;
  return spec;
}

std::array<KernelSpec, 4> make_kernel_specs(const SimState& s, int64_t interactive, int64_t batch,
                                            int64_t restore) {
  const Workload& w = s.scenario.workload;
  double i = static_cast<double>(interactive);
  double b = static_cast<double>(batch);
  double r = static_cast<double>(restore);
  // prompt_k = avg_prompt_tokens / 1000.0
  double prompt_k = static_cast<double>(w.avg_prompt_tokens) / 1000.0;
  double output_tokens = static_cast<double>(w.avg_output_tokens);
  return {
      // I × prompt_k × flop_per_1k, I × hbm_mb, I × kv_hydrate_kb
      mk("prefill_attention_gemm", interactive, i * prompt_k * w.gpu_flop_t_per_prompt_1k,
         i * w.gpu_hbm_mb_per_req, i * w.kv_hydrate_kb, 0.72),
      // I × output_tokens × flop_per_token, I × hbm_mb × 0.25, I × kv_write_kb
      mk("decode_attention_kv", interactive, i * output_tokens * w.gpu_flop_t_per_decode_token,
         i * w.gpu_hbm_mb_per_req * 0.25, i * w.kv_write_kb, 0.58),
      // B × prompt_k × flop_per_1k × 1.65, B × hbm_mb × 1.1, B × object_read_kb
      mk("batch_prefill_gemm", batch, b * prompt_k * w.gpu_flop_t_per_prompt_1k * 1.65,
         b * w.gpu_hbm_mb_per_req * 1.1, b * w.object_read_kb, 0.8),
      // R × 0.18, R × 32.0, R × object_write_kb
      mk("checksum_compress_or_vector_index", restore, r * 0.18, r * 32.0, r * w.object_write_kb,
         0.38),
  };
}

GpuKernelResult model_gpu_kernels(SimState& s, std::span<const KernelSpec> specs,
                                  double rdma_wait_us) {
  const Topology& t = s.topology;
  int64_t gpus = max_first<int64_t>(1, total_gpus(t));
  int64_t nodes = max_first<int64_t>(1, total_gpu_nodes(t));
  double gpu_count = static_cast<double>(gpus);
  double tick = static_cast<double>(s.scenario.tick_us);

  double busy_us = 0.0;
  SampleList durations;
  for (const KernelSpec& spec : specs) {
    if (spec.batch_size <= 0) continue;
    s.gpu_kernel_seq += 1;
    // effective_gpus = max(1.0, gpus × fclamp(0.05, 1.0, occupancy))
    double effective_gpus = max_first(1.0, gpu_count * fclamp(0.05, 1.0, spec.occupancy));
    // compute_us = div0(flops_t, effective_gpus × tflops_per_gpu) × 1e6
    double compute_us = div0(spec.flops_t, effective_gpus * t.gpu_tflops_per_gpu) * 1000000.0;
    // hbm_rate = gpus × hbm_gbps_per_gpu × 125.0; mem_us = div0(hbm_bytes, hbm_rate)
    double hbm_rate = gpu_count * t.gpu_hbm_gbps_per_gpu * 125.0;
    double mem_us = div0(static_cast<double>(spec.hbm_bytes), hbm_rate);
    // queue_us = min(20000.0, backlog)
    double queue_us = min_first(20000.0, s.gpu_backlog_us);
    // duration_us = ((7.5 + max(compute, mem)) + rdma_wait) + queue
    double duration_us = ((7.5 + max_first(compute_us, mem_us)) + rdma_wait_us) + queue_us;
    // busy_us += duration_us × fclamp(0.01, 1.0, occupancy)
    busy_us = busy_us + duration_us * fclamp(0.01, 1.0, spec.occupancy);
    add_sample(durations, duration_us);
    push_window(s.gpu_latency_window, duration_us);
    s.log.kernels.push_back(KernelRun{
        .time_us = s.now_us,
        .kernel_id = s.gpu_kernel_seq,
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
    emit_event(s, EventKind::kGpuKernelSubmit, spec.rdma_bytes,
               KernelDetail{spec.kernel_type, spec.batch_size, duration_us});
  }

  GpuKernelResult result;
  // gpu_util = div0(busy_us, gpus × tick)
  result.gpu_util = div0(busy_us, gpu_count * tick);
  // backlog = min(20000.0, max(0.0, (busy_us / gpus + backlog) − tick))
  s.gpu_backlog_us =
      min_first(20000.0, max_first(0.0, (busy_us / gpu_count + s.gpu_backlog_us) - tick));
  push_window(s.gpu_util_window, result.gpu_util);
  result.gpu_p99_us = percentile(0.99, samples_of(durations));
  result.kernel_count = static_cast<int64_t>(specs.size());
  return result;
}

}  // namespace velmora
