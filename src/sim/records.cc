/*
 * Maps the transaction-group event and scaling-action enums to the fixed names their output rows
 * carry, and each scaling action to the topology dimension it grows. No switch has a default, so
 * each name is tied to one enumerator.
 */
#include "sim/records.h"

namespace velmora {

std::string_view string_of_txg_event(TxgEvent event) {
  switch (event) {
    case TxgEvent::kOpen:
      return "OPEN";
    case TxgEvent::kQuiesceDirtyLimit:
      return "QUIESCE_DIRTY_LIMIT";
    case TxgEvent::kQuiesceTimeout:
      return "QUIESCE_TIMEOUT";
    case TxgEvent::kQuiesceFinalFlush:
      return "QUIESCE_FINAL_FLUSH";
    case TxgEvent::kSyncStart:
      return "SYNC_START";
    case TxgEvent::kSyncDoneCommit:
      return "SYNC_DONE_COMMIT";
    case TxgEvent::kFinalSyncDoneCommit:
      return "FINAL_SYNC_DONE_COMMIT";
  }
  // Reached only by a value outside the enumerators, such as an integer cast to the enum; the
  // caller then gets an empty name.
  return "";
}

std::string_view string_of_scale_action(ScaleAction action) {
  switch (action) {
    case ScaleAction::kRoce:
      return "scale_roce_v2";
    case ScaleAction::kGpu:
      return "scale_gpu_capacity";
    case ScaleAction::kZfs:
      return "scale_zfs_txg_writeback";
    case ScaleAction::kMetadata:
      return "scale_metadata_mesh";
  }
  return "";
}

std::string_view dimension_of(ScaleAction action) {
  switch (action) {
    case ScaleAction::kRoce:
      return "network";
    case ScaleAction::kGpu:
      return "compute";
    case ScaleAction::kZfs:
      return "storage";
    case ScaleAction::kMetadata:
      return "metadata";
  }
  return "";
}

}  // namespace velmora
