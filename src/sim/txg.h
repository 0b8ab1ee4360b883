// One OpenZFS transaction group. It is the state's open group while OPEN,
// moves into the syncing list when its sync starts, and is dropped once
// committed; the same record moves, so its rows always show its latest fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

enum class TxgPhase { kOpen, kQuiescing, kSyncing, kSynced };

struct Txg {
  int64_t id = 0;
  int64_t open_us = 0;  // µs, when the group opened
  TxgPhase phase = TxgPhase::kOpen;
  double dirty_mb = 0.0;                 // MiB of dirty data gathered while open
  int64_t blocks = 0;                    // storage blocks written into the group
  std::optional<int64_t> quiesce_us;     // µs
  std::optional<int64_t> sync_start_us;  // µs
  std::optional<int64_t> sync_done_us;   // µs, computed completion
};

std::string_view string_of_txg_phase(TxgPhase phase);

// A group in phase OPEN with no data and no times beyond its opening.
Txg new_txg(int64_t id, int64_t open_us);

}  // namespace velmora
