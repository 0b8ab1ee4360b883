// The checker's rules about a scenario the run accepts, as tables of rows:
// values outside their key's range (from the schema: negative rates, sizes
// and counts; zero rails, write bandwidth, GPUs or shards), and the rows of
// their own (no DPU paths while the pool writes, ECN above PFC, caps below
// the start, horizontal scaling with every cap reached, keys nothing reads);
// then the timing rows (a negative duration, a tick longer than the run, a
// duration that is not a whole number of ticks), the run's cost, the
// schedule over the run and the faults over it. Each row
// adds its findings in the order it finds them.
#pragma once

#include <span>
#include <string_view>

#include "check/check_options.h"
#include "check/check_state.h"
#include "scenario/scenario.h"

namespace velmora {

struct Rule {
  std::string_view finds;  // what the row finds, for people reading the table
  void (*apply)(CheckState& c, const Scenario& s, const CheckOptions& options);
};

// The rows about values, for any scenario that loads.
std::span<const Rule> value_rules();

// The rows about ticks and cost, for a scenario the run accepts (tick_us
// positive, or a negative duration).
std::span<const Rule> timing_rules();

}  // namespace velmora
