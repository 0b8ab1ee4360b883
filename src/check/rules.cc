/*
 * Rules that look at a scenario the loader accepted and add warnings and notes for values and
 * timings that run but behave badly: values outside their range, thresholds out of order, caps
 * already reached, counts that pass 64 bits, and schedule points and faults the run never reaches.
 * Each rule is a function of one shape, listed with a description in kValueRules or kTimingRules,
 * which value_rules and timing_rules hand out as spans. Rules read values through the schema
 * helpers (visit_group, value_of, field_of). They use find_place on the check state to pin a
 * finding to a key the file gives, else to a related key.
 */
#include "check/rules.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/text.h"
#include "check/estimate.h"
#include "check/value_text.h"
#include "core/faults.h"
#include "core/simulation.h"
#include "scenario/fields.h"

namespace velmora {
namespace {

// Ranges start at zero or are unbounded, so a value below its range is a
// negative one. The top level's keys have rows of their own (the timing rows
// and the run's refusal of a tick that is not positive).
void below_range(CheckState& c, const Scenario& s, const CheckOptions&) {
  for (GroupId group : kGroupIds) {
    if (group == GroupId::kTop) continue;
    visit_group(s, group, [&](auto fields, const auto& record) {
      for (const auto& f : fields) {
        KeyValue v = value_of(f, record);
        std::string text;
        switch (f.info.kind) {
          case FieldKind::kNumber:
            // Written as a negated comparison, so a NaN, which compares false, is not reported
            // here; a value equal to the range's min passes too.
            if (!(v.number < f.info.range.min)) continue;
            text = number_text(v.number);
            break;
          case FieldKind::kInteger:
            // The range bound is a double, so the integer is widened before comparing; a min of 0
            // flags -1 but not 0.
            if (!(static_cast<double>(v.integer) < f.info.range.min)) continue;
            text = integer_text(v.integer);
            break;
          // These kinds carry no number to compare, so they never produce a finding here.
          case FieldKind::kText:
          case FieldKind::kObject:
          case FieldKind::kSchedule:
          case FieldKind::kFaults:
            continue;
        }
        add_finding(c, Severity::kWarning, FindingKind::kDegenerate, group, f.info.key,
                    quoted(f.info.key) + " is " + text + ": a negative value makes no sense here");
      }
    });
  }
}

// A zero the key's range excludes, where the schema says what it does.
void zero_outside_range(CheckState& c, const Scenario& s, const CheckOptions&) {
  for (GroupId group : kGroupIds) {
    visit_group(s, group, [&](auto fields, const auto& record) {
      for (const auto& f : fields) {
        // Only keys whose range is open at exactly zero and whose schema gives an at_zero text;
        // unlike below_range, the top level is checked too.
        if (f.info.at_zero.empty() || !f.info.range.min_excluded || f.info.range.min != 0.0) {
          continue;
        }
        KeyValue v = value_of(f, record);
        // Any kind other than kNumber is read through its integer value.
        bool zero = f.info.kind == FieldKind::kNumber ? v.number == 0.0 : v.integer == 0;
        if (!zero) continue;
        add_finding(c, Severity::kWarning, FindingKind::kDegenerate, group, f.info.key,
                    quoted(f.info.key) + " is 0: " + std::string(f.info.at_zero));
      }
    });
  }
}

// Without DPU bandwidth a sync that has data to write never completes; a
// pool that cannot write at all has its own warning, and its syncs complete.
void syncs_never_complete(CheckState& c, const Scenario& s, const CheckOptions&) {
  const Topology& t = s.topology;
  // The pool's write bandwidth: 4 storage nodes at 2.5 each give 10; zero or NaN returns early.
  double pool_gbps = static_cast<double>(t.storage_nodes) * t.zfs_write_gbps_per_node;
  if (!(pool_gbps > 0.0)) return;
  const std::string_view paths = field_of(&Topology::dpu_paths).info.key;
  const std::string_view gbps = field_of(&Topology::dpu_gbps_per_path).info.key;
  const struct {
    std::string_view key;
    bool zero;
  } kZeros[] = {{paths, t.dpu_paths == 0}, {gbps, t.dpu_gbps_per_path == 0.0}};
  for (const auto& z : kZeros) {
    if (!z.zero) continue;
    add_finding(c, Severity::kWarning, FindingKind::kDegenerate, GroupId::kTopology, z.key,
                quoted(z.key) +
                    " is 0: transaction-group syncs never complete, so every group stays "
                    "syncing until the end of the run and the lag grows without bound");
  }
}

void ecn_above_pfc(CheckState& c, const Scenario& s, const CheckOptions&) {
  const Topology& t = s.topology;
  // Equal thresholds are accepted: ECN 0.9 against PFC 0.8 is reported, 0.8 against 0.8 is not.
  if (t.roce_ecn_util_threshold <= t.roce_pfc_util_threshold) return;
  std::string_view ecn = field_of(&Topology::roce_ecn_util_threshold).info.key;
  std::string_view pfc = field_of(&Topology::roce_pfc_util_threshold).info.key;
  add_finding(c, Severity::kWarning, FindingKind::kDegenerate, GroupId::kTopology, ecn,
              quoted(ecn) + " " + number_text(t.roce_ecn_util_threshold) + " is above " +
                  quoted(pfc) + " " + number_text(t.roce_pfc_util_threshold) +
                  ": pause frames start before congestion marks");
}

// Pairs a policy cap with the topology count it bounds, as member pointers, so one loop compares
// every pair through .*.
struct Cap {
  int64_t Policy::*cap;
  int64_t Topology::*start;
  bool pcs_horizontal;  // grown by pcs's horizontal scaling
};

// In the order the horizontal row names them.
constexpr Cap kCaps[] = {
    {&Policy::max_rdma_rails, &Topology::rdma_rails, true},
    {&Policy::max_gpu_nodes_per_rack, &Topology::gpu_nodes_per_rack, true},
    {&Policy::max_storage_nodes, &Topology::storage_nodes, true},
    {&Policy::max_gpus_per_node, &Topology::gpus_per_node, false},
    {&Policy::max_metadata_domains, &Topology::metadata_domains, false},
    {&Policy::max_metadata_shards_per_domain, &Topology::metadata_shards_per_domain, false},
};

void caps_below_start(CheckState& c, const Scenario& s, const CheckOptions&) {
  for (const Cap& cap : kCaps) {
    int64_t limit = s.policy.*cap.cap;
    int64_t start = s.topology.*cap.start;
    // A cap equal to the start is accepted; only a cap strictly below it is reported.
    if (limit >= start) continue;
    std::string_view cap_key = field_of(cap.cap).info.key;
    std::string_view start_key = field_of(cap.start).info.key;
    // If the cap has a place in the file, the finding points there; otherwise it points at the
    // starting topology key.
    bool cap_given = find_place(c, GroupId::kPolicy, cap_key) != nullptr;
    add_finding(c, Severity::kWarning, FindingKind::kDegenerate,
                cap_given ? GroupId::kPolicy : GroupId::kTopology, cap_given ? cap_key : start_key,
                quoted(cap_key) + " is " + integer_text(limit) + ", below the starting " +
                    quoted(start_key) + " " + integer_text(start));
  }
}

// Horizontal scaling only adds units below the caps; usm can still grow its
// metadata mesh, which adds API nodes whatever the caps.
void horizontal_never_acts(CheckState& c, const Scenario& s, const CheckOptions&) {
  // Only pcs running horizontal scaling is judged.
  if (s.scale_mode != ScaleMode::kHorizontal || s.system != System::kPcs) return;
  std::string names;
  size_t count = 0;
  // Counted first so the join knows which name is last: three names read "a", "b" and "c".
  for (const Cap& cap : kCaps) count += cap.pcs_horizontal ? 1 : 0;
  size_t named = 0;
  for (const Cap& cap : kCaps) {
    if (!cap.pcs_horizontal) continue;
    // Any grown cap still above its starting count leaves scaling room to act, so there is no
    // finding; a start at or past its cap counts as reached.
    if (s.topology.*cap.start < s.policy.*cap.cap) return;
    named += 1;
    if (named > 1) names += named == count ? " and " : ", ";
    names += quoted(field_of(cap.start).info.key);
  }
  // Reported on the top-level scale mode key, naming the starting key of every cap horizontal
  // scaling grows.
  std::string_view key = field_of(TextKey::kScaleMode).info.key;
  add_finding(c, Severity::kWarning, FindingKind::kDegenerate, GroupId::kTop, key,
              std::string(key) + " " + quoted(string_of_scale_mode(ScaleMode::kHorizontal)) +
                  " can never act: " + names + " are already at their caps");
}

void keys_nothing_reads(CheckState& c, const Scenario&, const CheckOptions&) {
  for (GroupId group : kGroupIds) {
    visit_fields(group, [&](auto fields) {
      for (size_t i = 0; i < fields.size(); ++i) {
        const KeyInfo& info = fields[i].info;
        // key_slot maps the group and field index to its sources entry; an inert key is reported
        // only when its value came from the file, not from a default.
        if (!info.inert || c.sources[key_slot(group, i)] != ValueSource::kFile) continue;
        add_finding(c, Severity::kNote, FindingKind::kNoEffect, group, info.key,
                    quoted(info.key) + " has no effect: no model reads it");
      }
    });
  }
}

std::string_view duration_key() { return field_of(&Scenario::duration_us).info.key; }
std::string_view tick_key() { return field_of(&Scenario::tick_us).info.key; }

void negative_duration(CheckState& c, const Scenario& s, const CheckOptions&) {
  // A zero duration is not reported here.
  if (s.duration_us >= 0) return;
  add_finding(c, Severity::kWarning, FindingKind::kTiming, GroupId::kTop, duration_key(),
              std::string(duration_key()) + " " + integer_text(s.duration_us) +
                  " is negative: no tick runs");
}

void tick_longer_than_run(CheckState& c, const Scenario& s, const CheckOptions&) {
  // Only for a positive duration; a negative one has its own row.
  if (!(s.duration_us > 0 && s.tick_us > s.duration_us)) return;
  // The finding points at tick_us if the file gives it, otherwise at duration_us.
  bool tick_given = find_place(c, GroupId::kTop, tick_key()) != nullptr;
  add_finding(c, Severity::kWarning, FindingKind::kTiming, GroupId::kTop,
              tick_given ? tick_key() : duration_key(),
              std::string(tick_key()) + " " + integer_text(s.tick_us) + " is larger than " +
                  std::string(duration_key()) + " " + integer_text(s.duration_us) +
                  ": only the tick at 0 runs");
}

// tick_us is positive here: the duration is.
void duration_not_whole_ticks(CheckState& c, const Scenario& s, const CheckOptions&) {
  // Requiring the tick to be no longer than the run leaves that case to tick_longer_than_run.
  // Duration 1000 with tick 300 leaves 100 over, so the last tick is at 900.
  if (!(s.duration_us > 0 && s.tick_us <= s.duration_us && s.duration_us % s.tick_us != 0)) {
    return;
  }
  add_finding(c, Severity::kNote, FindingKind::kTiming, GroupId::kTop, duration_key(),
              std::string(duration_key()) + " " + integer_text(s.duration_us) +
                  " is not a multiple of " + std::string(tick_key()) + " " +
                  integer_text(s.tick_us) + "; the last tick is at " +
                  integer_text(s.duration_us - s.duration_us % s.tick_us));
}

void cost(CheckState& c, const Scenario& s, const CheckOptions& options) {
  CostEstimate cost = estimate_cost(s, options.sample_ticks);
  // The run counts its ticks in int64; one more than that never completes.
  bool uncountable = cost.ticks > static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // The threshold for a large output comes from the options.
  bool large = cost.output_bytes >= options.large_output_bytes;
  // Singular only for exactly one tick: "1 tick" but "0 ticks".
  std::string message = count_text(cost.ticks) + (cost.ticks == 1 ? " tick" : " ticks");
  if (uncountable) message += ", more than a signed 64-bit count holds: the run cannot finish";
  message += "; about " + size_text(cost.output_bytes) + " of output";
  // Said only when the estimate sampled fewer ticks than the run has.
  if (cost.sample_ticks > 0 && cost.sample_ticks < cost.ticks) {
    message += " (estimated from the first " + count_text(cost.sample_ticks) + " ticks)";
  }
  // A warning when the output is large or the tick count cannot finish, a note otherwise.
  add_finding(c, large || uncountable ? Severity::kWarning : Severity::kNote, FindingKind::kCost,
              GroupId::kTop, duration_key(), std::move(message));
  if (!cost.overflow) return;
  // The run's bytes stay as they are; the warning is where it is said.
  const CountOverflow& o = *cost.overflow;
  std::string names;
  for (size_t i = 0; i < o.keys.size(); ++i) {
    // Joins the keys as "a", "a and b" or "a, b and c".
    if (i > 0) names += i + 1 == o.keys.size() ? " and " : ", ";
    names += o.keys[i];
  }
  bool one = o.keys.size() == 1;
  std::string when = o.estimated ? "at about tick " : "at tick ";
  when +=
      count_text(o.tick) + " (" + integer_text(static_cast<int64_t>(o.tick) * s.tick_us) + " µs";
  if (o.estimated)
    when += ", from the growth over the first " + count_text(cost.sample_ticks) + " ticks";
  when += ")";
  add_finding(c, Severity::kWarning, FindingKind::kOverflow, GroupId::kTop, duration_key(),
              names + (one ? " wraps " : " wrap ") + when +
                  ": the run counts in signed 64 bits, so a count past " +
                  integer_text(std::numeric_limits<int64_t>::max()) +
                  " comes out wrong in summary.json, often negative");
}

// The topology's totals (GPU nodes, GPUs, shards) are products kept in
// int64 like the counts; one past 64 bits is wrong in every row from the
// start. The bytes stay; the warning is where it is said.
void topology_totals_wrap(CheckState& c, const Scenario& s, const CheckOptions&) {
  for (TopologyTotal total : kTopologyTotals) {
    if (!total_wraps(s.topology, total)) continue;
    std::span<const std::string_view> factors = factor_keys(total);
    std::string product;
    // Falls back to the first factor when none of the factors has a place in the file.
    std::string_view place = factors.front();
    bool placed = false;
    for (std::string_view key : factors) {
      // Builds the product text, such as "topology.a × topology.b".
      if (!product.empty()) product += " × ";
      product += "topology.";
      product += key;
      // At the first factor the text gives.
      if (!placed && find_place(c, GroupId::kTopology, key) != nullptr) {
        place = key;
        placed = true;
      }
    }
    add_finding(c, Severity::kWarning, FindingKind::kOverflow, GroupId::kTopology, place,
                std::string(string_of_topology_total(total)) + " wraps from the start (" + product +
                    "): the run counts in signed 64 bits, so a count past " +
                    integer_text(std::numeric_limits<int64_t>::max()) +
                    " comes out wrong in timeline.csv and summary.json, often 0 or negative");
  }
}

// The schedule's rates as the run draws them: the peak and mean of each rate
// some point sets over the run's ticks (every tick up to a million, evenly
// spaced ticks beyond), and points the run never reaches.
void schedule_over_the_run(CheckState& c, const Scenario& s, const CheckOptions&) {
  // No schedule, or a negative duration, yields no findings.
  if (!s.schedule || s.duration_us < 0) return;
  const LoadSchedule& schedule = *s.schedule;
  bool sets_a_rate = false;
  // True when any rate has its scheduled flag set.
  for (bool scheduled : schedule.scheduled) sets_a_rate = sets_a_rate || scheduled;
  if (!sets_a_rate) {
    add_finding(c, Severity::kWarning, FindingKind::kTiming, GroupId::kWorkload, schedule_key(),
                "the schedule sets no rate: every tick draws the workload's own rates");
    return;
  }
  constexpr uint64_t kMostSamples = 1000000;
  // At least one tick: the duration is not negative. Counted in uint64, as
  // the count may be 2^63; tick × tick_us is at most the duration.
  uint64_t ticks = tick_count(s).value_or(1);
  // Up to a million ticks, every tick is sampled; beyond that, the stride keeps the samples at a
  // million or fewer: 2,500,000 ticks give stride 3 and 833,334 samples (ticks 0, 3, …,
  // 2,499,999).
  uint64_t stride = ticks <= kMostSamples ? 1 : ticks / kMostSamples + 1;
  // The workload's constant rates, given to rates_at along with the schedule.
  OfferedRates unscheduled = constant_rates(s.workload);
  OfferedRates peak{};
  OfferedRates sum{};
  int64_t samples = 0;
  // One cursor is kept across the loop, whose times only increase.
  ScheduleCursor cursor;
  for (uint64_t tick = 0; tick < ticks; tick += stride) {
    OfferedRates r =
        rates_at(schedule, unscheduled, static_cast<int64_t>(tick) * s.tick_us, cursor);
    // Peak and sum are kept for every rate; only scheduled rates are reported below.
    for (Rate rate : kRates) {
      rate_of(peak, rate) = std::max(rate_of(peak, rate), rate_of(r, rate));
      rate_of(sum, rate) += rate_of(r, rate);
    }
    samples += 1;
  }
  std::string message =
      "the schedule over the run's " + count_text(ticks) + (ticks == 1 ? " tick" : " ticks");
  if (stride > 1) message += " (every " + count_text(stride) + "th)";
  message += ":";
  for (Rate rate : kRates) {
    if (!schedule.scheduled[static_cast<size_t>(rate)]) continue;
    append_text(message, " ", string_of_rate(rate), " peak ", f1(rate_of(peak, rate)), ", mean ",
                f1(rate_of(sum, rate) / static_cast<double>(samples)), ";");
  }
  // Drops the ';' after the last rate; at least one rate is scheduled here, so there is one to
  // drop.
  message.pop_back();
  add_finding(c, Severity::kNote, FindingKind::kTiming, GroupId::kWorkload, schedule_key(),
              std::move(message));

  // Time of the run's last tick: 10 ticks of 100 µs end at 900.
  int64_t last_tick_us = static_cast<int64_t>(ticks - 1) * s.tick_us;
  int64_t last_point_us = schedule.points.back().at_us;
  // With a repeat period, a last point at or after repeat_us is reported; without one (repeat_us
  // 0), a last point after the last tick is reported. A negative repeat_us takes neither branch.
  if (schedule.repeat_us > 0 && last_point_us >= schedule.repeat_us) {
    add_finding(c, Severity::kWarning, FindingKind::kTiming, GroupId::kWorkload, schedule_key(),
                "the schedule's point at " + integer_text(last_point_us) +
                    " is not before repeat_us " + integer_text(schedule.repeat_us) +
                    ": points from there on never apply");
  } else if (schedule.repeat_us == 0 && last_point_us > last_tick_us) {
    add_finding(c, Severity::kWarning, FindingKind::kTiming, GroupId::kWorkload, schedule_key(),
                "the run's last tick is at " + integer_text(last_tick_us) +
                    ", before the schedule's point at " + integer_text(last_point_us) +
                    ": the points after it never apply");
  }
}

// "[2]" and "[2].count": a fault's place in the list, and a member's.
std::string fault_member(size_t index, std::string_view member = "") {
  std::string at = "[";
  append_text(at, static_cast<int64_t>(index), "]");
  if (!member.empty()) append_text(at, ".", member);
  return at;
}

// Faults the run never strikes, counts larger than what there is at the
// start, and faults that overlap another on the same part.
void faults_over_the_run(CheckState& c, const Scenario& s, const CheckOptions&) {
  const std::vector<Fault>& faults = s.faults;
  if (faults.empty() || s.duration_us < 0) return;
  // At least one tick: the duration is not negative.
  int64_t last_tick_us = static_cast<int64_t>(tick_count(s).value_or(1) - 1) * s.tick_us;
  for (size_t i = 0; i < faults.size(); ++i) {
    const Fault& f = faults[i];
    std::string_view part = string_of_fault_part(f.what);
    // A fault after the last tick gets only this finding; the count and overlap checks are
    // skipped.
    if (f.at_us > last_tick_us) {
      add_member_finding(c, Severity::kWarning, FindingKind::kTiming, GroupId::kTop, faults_key(),
                         fault_member(i, "at_us"),
                         "the run's last tick is at " + integer_text(last_tick_us) +
                             ", before this fault's at_us " + integer_text(f.at_us) +
                             ": it never strikes");
      continue;
    }
    int64_t there = units_above_floor(s.topology, f.what);
    // Degradations are not counted in units, so only other parts are compared: a count of 5 with 3
    // units above the floor is reported.
    if (!is_degradation(f.what) && f.count > there) {
      add_member_finding(c, Severity::kWarning, FindingKind::kDegenerate, GroupId::kTop,
                         faults_key(), fault_member(i),
                         std::string(part) + " asks for " + integer_text(f.count) +
                             " but the starting topology has " + integer_text(there) +
                             " above the least its model runs with (" +
                             std::string(topology_key_of(f.what)) +
                             "): it takes what there is at its tick, unless scaling added more");
    }
    // An empty end is treated as open, lasting past any later start.
    std::optional<int64_t> end = repair_at_us(f);
    for (size_t j = 0; j < i; ++j) {
      const Fault& g = faults[j];
      std::optional<int64_t> g_end = repair_at_us(g);
      // Same part, and each starts before the other ends: g from 100 repaired at 300 and f at 200
      // overlap; g repaired at 200 and f at 200 do not.
      bool overlap = g.what == f.what && (!g_end || *g_end > f.at_us) && (!end || *end > g.at_us);
      if (!overlap) continue;
      add_member_finding(
          c, Severity::kNote, FindingKind::kTiming, GroupId::kTop, faults_key(), fault_member(i),
          "overlaps " + std::string(faults_key()) + fault_member(j) + " on " + std::string(part) +
              (is_degradation(f.what) ? ": their factors multiply while both hold, down to " +
                                            least_factor_text() + " at the least"
                                      : std::string(": their losses add up while both hold")));
      // Only the first earlier fault that overlaps is named.
      break;
    }
  }
}

// Each row pairs a description with its function; value_rules exposes them in this order.
constexpr Rule kValueRules[] = {
    {"a value below its key's range: a negative rate, size or count", below_range},
    {"a zero its key's range excludes: no rails, write bandwidth, GPUs or shards",
     zero_outside_range},
    {"no DPU paths or bandwidth while the pool writes: syncs never complete", syncs_never_complete},
    {"the ECN threshold above the PFC threshold", ecn_above_pfc},
    {"a policy cap below the starting topology", caps_below_start},
    {"horizontal scaling in pcs with every cap it grows already reached", horizontal_never_acts},
    {"a key given that nothing reads", keys_nothing_reads},
};

// Exposed by timing_rules in this order.
constexpr Rule kTimingRules[] = {
    {"a negative duration", negative_duration},
    {"a tick longer than the run", tick_longer_than_run},
    {"a duration that is not a whole number of ticks", duration_not_whole_ticks},
    {"the run's ticks and output size; counts of summary.json that pass 64 bits", cost},
    {"topology totals (GPU nodes, GPUs, shards) that pass 64 bits", topology_totals_wrap},
    {"the schedule's rates over the run, and points it never reaches", schedule_over_the_run},
    {"faults that never strike, ask for more than there is, or overlap on one part",
     faults_over_the_run},
};

}  // namespace

// A span over the static table, valid for the whole program.
std::span<const Rule> value_rules() { return kValueRules; }

std::span<const Rule> timing_rules() { return kTimingRules; }

}  // namespace velmora
