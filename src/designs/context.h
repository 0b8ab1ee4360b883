// What one tick of a design works with: the scenario's workload and policy,
// the tick's offered rates,
// the models' context (the tick's clock, the live topology, the recorder),
// the run's generator, the admission totals and the four models' states.
// The tick never changes the topology: scaling runs after it.
#pragma once

#include <cstdint>

#include "base/random.h"
#include "models/context.h"
#include "models/model_states.h"
#include "scenario/scenario.h"

namespace velmora {

struct AdmissionTotals {
  int64_t requests = 0;  // requests offered
  int64_t admitted = 0;  // requests
  int64_t rejected = 0;  // requests
};

struct TickContext {
  const Scenario& scenario;
  const OfferedRates& rates;  // this tick's offered load (the workload's, or its schedule's)
  ModelContext model;
  Rng& rng;
  AdmissionTotals& totals;
  ModelStates& models;
};

}  // namespace velmora
