/*
 * Names each transaction-group phase for output, and opens a group with only its id and opening
 * time set, leaving every other field at its default.
 */
#include "sim/txg.h"

namespace velmora {

std::string_view string_of_txg_phase(TxgPhase phase) {
  switch (phase) {
    case TxgPhase::kOpen:
      return "OPEN";
    case TxgPhase::kQuiescing:
      return "QUIESCING";
    case TxgPhase::kSyncing:
      return "SYNCING";
    case TxgPhase::kSynced:
      return "SYNCED";
  }
  return "";
}

Txg new_txg(int64_t id, int64_t open_us) {
  Txg txg;
  txg.id = id;
  txg.open_us = open_us;
  return txg;
}

}  // namespace velmora
