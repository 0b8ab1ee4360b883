// Which limit watches which metric, in one registry: for each of the
// autoscaler's targets (and the transaction groups' dirty-data limit, which
// the lab draws beside them) the timeline.csv column it bounds, the scenario
// key that sets it, how a value breaches it, and for a scaling target the
// window p99 the evaluation compares with it, the action a breach calls and
// the summary.json key of that p99. Each target also names two sets of
// designs: those whose autoscaler acts on it (the metadata targets: usm
// alone; none for the dirty-data limit) and those a judgement of a run holds
// it against (every target, in both designs: the metadata service serves
// both designs and its latency is felt in both, so a pcs run is judged on
// it too, though its autoscaler never grows the metadata tier, and a pcs
// capacity plan must size that tier itself). The scaling evaluation reads
// its comparisons from here, unrolled at compile time so a tick costs what
// the written-out comparisons cost; the run's judgement (core/simulation.h)
// counts the targets judged in its design; the Python module's targets() and
// docs/output.md list it.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "scenario/fields.h"
#include "scenario/scenario.h"
#include "sim/records.h"

namespace velmora {

// How a value breaches its limit: strictly above it (the scaling targets), or
// on reaching it (the dirty-data limit, at which a group quiesces).
enum class Breach { kAbove, kAtOrAbove };

// "above", "at or above".
std::string_view string_of_breach(Breach breach);

// The sets of designs a target names.
inline constexpr std::span<const System> kBothDesigns = kSystems;
inline constexpr System kUsmAlone[] = {System::kUsm};

struct Target {
  std::string_view column;                   // the timeline.csv column it bounds
  double TimelineRow::*row_value = nullptr;  // the row's field that column prints
  double Policy::*policy_key = nullptr;      // the key that sets it: a policy key,
  double Topology::*topology_key = nullptr;  // or else a topology key
  Breach breach = Breach::kAbove;
  double ScaleMetrics::*window_p99 = nullptr;  // what scaling compares; null: scaling ignores it
  std::optional<ScaleAction> action{};         // the action a breach calls
  std::span<const System> scaled_in{};         // the designs whose autoscaler compares it (as every
                                               // target of its action); none without an action
  std::span<const System> judged_in{};         // the designs a judgement holds it against
  std::string_view summary_key;                // summary.json's key of window_p99; "" without
};

// In the order the evaluation tests them: fabric, GPU, storage, metadata.
inline constexpr Target kTargets[] = {
    {"roce_p99_us", &TimelineRow::roce_p99_us, &Policy::target_roce_p99_us, nullptr, Breach::kAbove,
     &ScaleMetrics::roce_p99_us, ScaleAction::kRoce, kBothDesigns, kBothDesigns, "roce_p99_us"},
    {"roce_util", &TimelineRow::roce_util, &Policy::max_roce_util, nullptr, Breach::kAbove,
     &ScaleMetrics::roce_util, ScaleAction::kRoce, kBothDesigns, kBothDesigns, "roce_util_p99"},
    {"gpu_p99_us", &TimelineRow::gpu_p99_us, &Policy::target_gpu_kernel_p99_us, nullptr,
     Breach::kAbove, &ScaleMetrics::gpu_p99_us, ScaleAction::kGpu, kBothDesigns, kBothDesigns,
     "gpu_kernel_p99_us"},
    {"gpu_util", &TimelineRow::gpu_util, &Policy::max_gpu_util, nullptr, Breach::kAbove,
     &ScaleMetrics::gpu_util, ScaleAction::kGpu, kBothDesigns, kBothDesigns, "gpu_util_p99"},
    {"txg_lag_us", &TimelineRow::txg_lag_us, &Policy::target_txg_lag_us, nullptr, Breach::kAbove,
     &ScaleMetrics::txg_lag_us, ScaleAction::kZfs, kBothDesigns, kBothDesigns, "txg_lag_p99_us"},
    {"metadata_p99_us", &TimelineRow::metadata_p99_us, &Policy::target_metadata_p99_us, nullptr,
     Breach::kAbove, &ScaleMetrics::metadata_p99_us, ScaleAction::kMetadata, kUsmAlone,
     kBothDesigns, "metadata_p99_us"},
    {"metadata_queue_age_us", &TimelineRow::metadata_queue_age_us, &Policy::max_queue_age_us,
     nullptr, Breach::kAbove, &ScaleMetrics::metadata_queue_age_us, ScaleAction::kMetadata,
     kUsmAlone, kBothDesigns, "metadata_queue_age_p99_us"},
    {"txg_dirty_mb",
     &TimelineRow::txg_dirty_mb,
     nullptr,
     &Topology::zfs_dirty_data_max_mb,
     Breach::kAtOrAbove,
     nullptr,
     std::nullopt,
     {},
     kBothDesigns,
     ""},
};

inline constexpr size_t kTargetCount = std::size(kTargets);

// Whether a value of a target's column is over its limit, as a capacity plan
// and the lab's report judge a timeline row: strictly above it, for every
// target, so a value equal to its limit meets it. For the dirty-data limit
// that differs from the model's own breach (a group quiesces on reaching it),
// on purpose: the judgement reads every limit as "value ≤ limit holds", and
// the model keeps its own rule.
constexpr bool over_limit(double value, double limit) { return value > limit; }

// The limit `target` sets in `scenario`: its policy key's value, or its
// topology key's as the scenario gives it (not as scaling grows it).
inline double limit_of(const Target& target, const Scenario& scenario) {
  if (target.policy_key != nullptr) return scenario.policy.*target.policy_key;
  return scenario.topology.*target.topology_key;
}

// The scenario key that sets `target`, as the schema has it.
const KeyInfo& key_of(const Target& target);

// Its path as tools name it: "policy.target_roce_p99_us".
std::string key_path_of(const Target& target);

// Whether `designs` holds `system`.
constexpr bool holds(std::span<const System> designs, System system) {
  for (System s : designs) {
    if (s == system) return true;
  }
  return false;
}

// Whether a judgement of a run of `system` holds the run against `target`.
constexpr bool judged_in(const Target& target, System system) {
  return holds(target.judged_in, system);
}

// The designs in which a run compares the limit: the autoscaler's for a
// scaling target, both for the dirty-data limit (which a group reaches in
// either design).
constexpr std::span<const System> designs_of(const Target& target) {
  return target.action ? target.scaled_in : kBothDesigns;
}

// The summary.json key of a window's p99.
constexpr std::string_view summary_key_of(double ScaleMetrics::*window_p99) {
  for (const Target& t : kTargets) {
    if (t.window_p99 == window_p99) return t.summary_key;
  }
  return "";
}

namespace targets_detail {

constexpr bool well_formed() {
  for (const Target& t : kTargets) {
    if ((t.policy_key == nullptr) == (t.topology_key == nullptr)) return false;
    if (t.row_value == nullptr) return false;
    bool scales = t.action.has_value();
    // The evaluation compares window p99s with policy keys, strictly.
    if (scales != (t.window_p99 != nullptr) || scales != (t.policy_key != nullptr) ||
        scales != !t.summary_key.empty() || scales != !t.scaled_in.empty() ||
        (scales && t.breach != Breach::kAbove)) {
      return false;
    }
    for (System s : t.scaled_in) {
      if (!holds(t.judged_in, s)) return false;
    }
  }
  return true;
}
static_assert(well_formed(),
              "a scaling target has a window, a policy key, a summary key, an action and the "
              "designs that scale on it, and breaches above; any other limit has none of them; "
              "a target is judged wherever it is scaled");

template <ScaleAction kAction>
constexpr size_t count_of() {
  size_t n = 0;
  for (const Target& t : kTargets) n += t.action == kAction;
  return n;
}

// The designs whose autoscaler compares the targets of kAction.
template <ScaleAction kAction>
constexpr std::span<const System> scaled_designs() {
  for (const Target& t : kTargets) {
    if (t.action == kAction) return t.scaled_in;
  }
  return {};
}

template <ScaleAction kAction>
constexpr bool designs_agree() {
  for (const Target& t : kTargets) {
    if (t.action != kAction) continue;
    if (t.scaled_in.size() != scaled_designs<kAction>().size()) return false;
    for (System s : t.scaled_in) {
      if (!holds(scaled_designs<kAction>(), s)) return false;
    }
  }
  return true;
}
static_assert(designs_agree<ScaleAction::kRoce>() && designs_agree<ScaleAction::kGpu>() &&
                  designs_agree<ScaleAction::kZfs>() && designs_agree<ScaleAction::kMetadata>(),
              "the targets of one action are compared in the same designs");

// The targets whose breach calls kAction, in table order.
template <ScaleAction kAction>
inline constexpr auto kTargetsOf = [] {
  std::array<Target, count_of<kAction>()> out{};
  size_t at = 0;
  for (const Target& t : kTargets) {
    if (t.action == kAction) out[at++] = t;
  }
  return out;
}();

}  // namespace targets_detail

// Whether a target of kAction is breached in a run of `scenario`, where
// `over(target)` says whether the target's window p99 is strictly above its
// policy key: the design first, then the targets in table order, with C++'s
// short circuit, as if written out.
template <ScaleAction kAction, typename Over>
bool breached(const Scenario& scenario, Over over) {
  constexpr std::span<const System> designs = targets_detail::scaled_designs<kAction>();
  if constexpr (designs.size() < std::size(kSystems)) {
    if (!holds(designs, scenario.system)) return false;
  }
  constexpr const auto& targets = targets_detail::kTargetsOf<kAction>;
  return [&]<size_t... I>(std::index_sequence<I...>) { return (over(targets[I]) || ...); }
  (std::make_index_sequence<targets.size()>{});
}

}  // namespace velmora
