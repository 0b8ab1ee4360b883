// The texts of a scaling action: the one-line description of the part of the
// topology it grows (the before and after columns of scaling_decisions.csv)
// and the reason that names the breached target. An action is recorded only
// when its description changed, so these texts are part of the decision, not
// only of the output.
#pragma once

#include "base/text.h"
#include "scenario/scenario.h"
#include "sim/records.h"

namespace velmora {

template <typename Out>
void append_description(Out& out, ScaleAction action, const Topology& t) {
  switch (action) {
    case ScaleAction::kRoce:
      append_text(out, "rails=", t.rdma_rails, " gbps_per_rail=", f1(t.roce_gbps_per_rail),
                  " mtu=", t.roce_mtu_bytes);
      return;
    case ScaleAction::kGpu:
      append_text(out, "gpu_nodes_per_rack=", t.gpu_nodes_per_rack,
                  " gpus_per_node=", t.gpus_per_node, " tflops_per_gpu=", f1(t.gpu_tflops_per_gpu));
      return;
    case ScaleAction::kZfs:
      append_text(out, "storage_nodes=", t.storage_nodes,
                  " write_gbps_per_node=", f1(t.zfs_write_gbps_per_node),
                  " sync_threads_per_node=", t.zfs_sync_threads_per_node);
      return;
    case ScaleAction::kMetadata:
      append_text(out, "metadata_domains=", t.metadata_domains,
                  " shards_per_domain=", t.metadata_shards_per_domain, " api_nodes=", t.api_nodes,
                  " orchestrators=", t.orchestrators, " workers=", t.interactive_workers, "/",
                  t.restore_workers, "/", t.bulk_workers);
      return;
  }
}

template <typename Out>
void append_reason(Out& out, ScaleAction action, const ScaleMetrics& m, const Policy& p) {
  switch (action) {
    case ScaleAction::kRoce:
      append_text(out, "RoCEv2 latency/util breach p99=", f3(m.roce_p99_us),
                  " util=", f3(m.roce_util), " target=", f3(p.target_roce_p99_us), "/",
                  f3(p.max_roce_util));
      return;
    case ScaleAction::kGpu:
      append_text(out, "GPU kernel/util breach p99=", f3(m.gpu_p99_us), " util=", f3(m.gpu_util),
                  " target=", f3(p.target_gpu_kernel_p99_us), "/", f3(p.max_gpu_util));
      return;
    case ScaleAction::kZfs:
      append_text(out, "OpenZFS TXG lag breach p99=", f3(m.txg_lag_us),
                  " target=", f3(p.target_txg_lag_us));
      return;
    case ScaleAction::kMetadata:
      append_text(out, "USM metadata/backpressure breach p99=", f3(m.metadata_p99_us),
                  " queue=", f3(m.metadata_queue_age_us));
      return;
  }
}

}  // namespace velmora
