// Offered load that moves: the five rates a tick draws from, either the
// workload's constants or a schedule's value at the tick's time.
//
// A schedule is a list of points in time (µs, strictly increasing, from 0),
// each setting some of the rates; the loader resolves every point to all
// five, a rate a point does not set keeping its value from the point before
// (before the first point, and for a rate no point sets, the workload's own
// value). `step` holds each point's rates until the next point; `linear`
// interpolates between points and holds the last. `scale` multiplies every
// rate some point sets; `repeat_us` > 0 repeats the schedule with that
// period. Looking a rate up at increasing times costs a few instructions: a
// cursor moves along the points and starts again only when the period wraps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The rates that can move, in the order of OfferedRates.
enum class Rate { kInteractive, kBatch, kRestore, kMetadataOps, kBulkWrite };
inline constexpr size_t kRateCount = 5;
inline constexpr Rate kRates[kRateCount] = {Rate::kInteractive, Rate::kBatch, Rate::kRestore,
                                            Rate::kMetadataOps, Rate::kBulkWrite};

// "interactive_rps", "batch_rps", "restore_rps", "metadata_ops_rps", "bulk_write_mbps":
// the workload keys the rates are.
std::string_view string_of_rate(Rate rate);

// One tick's offered load.
struct OfferedRates {
  double interactive_rps = 0.0;   // requests/s
  double batch_rps = 0.0;         // requests/s
  double restore_rps = 0.0;       // requests/s
  double metadata_ops_rps = 0.0;  // operations/s
  double bulk_write_mbps = 0.0;   // megabits/s

  bool operator==(const OfferedRates&) const = default;
};

// The member of OfferedRates that is `rate`.
inline constexpr double OfferedRates::*kRateMembers[kRateCount] = {
    &OfferedRates::interactive_rps, &OfferedRates::batch_rps, &OfferedRates::restore_rps,
    &OfferedRates::metadata_ops_rps, &OfferedRates::bulk_write_mbps};

inline double& rate_of(OfferedRates& rates, Rate rate) {
  return rates.*kRateMembers[static_cast<size_t>(rate)];
}
inline double rate_of(const OfferedRates& rates, Rate rate) {
  return rates.*kRateMembers[static_cast<size_t>(rate)];
}

enum class ScheduleShape { kStep, kLinear };

// "step", "linear".
std::string_view string_of_schedule_shape(ScheduleShape shape);

struct SchedulePoint {
  int64_t at_us = 0;   // µs from the start (of each period, when repeating)
  OfferedRates rates;  // all five, resolved as above, before scaling
  bool operator==(const SchedulePoint&) const = default;
};

struct LoadSchedule {
  ScheduleShape shape = ScheduleShape::kStep;
  double scale = 1.0;                        // multiplies every scheduled rate
  int64_t repeat_us = 0;                     // µs, the period; 0: no repeat
  std::array<bool, kRateCount> scheduled{};  // which rates some point sets
  std::vector<SchedulePoint> points;         // at least one, at_us increasing

  bool operator==(const LoadSchedule&) const = default;
};

// One line for people: "step, 3 points", "linear, 12 points, scale 2.0,
// repeat_us 2400000".
std::string describe_schedule(const LoadSchedule& schedule);

// Where the look-up stands: the number of points at or before the last time
// looked up, and that time.
struct ScheduleCursor {
  size_t passed = 0;
  int64_t last_us = -1;  // µs within the period
};

// The rates at `now_us` (0 or more), looked up at times that mostly
// increase; `unscheduled` gives the rates before the first point and those
// no point sets (the workload's constants).
OfferedRates rates_at(const LoadSchedule& schedule, const OfferedRates& unscheduled, int64_t now_us,
                      ScheduleCursor& cursor);

// rates_at for a run: `rates` holds the last rates looked up through
// `cursor` and is rewritten only when they can have changed (a point passed,
// the period wrapped, or a linear shape), so a tick between the points of a
// step schedule costs a comparison or two.
void update_rates_at_change(const LoadSchedule& schedule, const OfferedRates& unscheduled,
                            int64_t now_us, ScheduleCursor& cursor, OfferedRates& rates);

inline void update_rates(const LoadSchedule& schedule, const OfferedRates& unscheduled,
                         int64_t now_us, ScheduleCursor& cursor, OfferedRates& rates) {
  // Between two points of a step schedule that does not repeat: nothing moves.
  const std::vector<SchedulePoint>& points = schedule.points;
  if (schedule.shape == ScheduleShape::kStep && schedule.repeat_us == 0 && cursor.last_us >= 0 &&
      now_us >= cursor.last_us &&
      (cursor.passed == points.size() || points[cursor.passed].at_us > now_us)) {
    cursor.last_us = now_us;
    return;
  }
  update_rates_at_change(schedule, unscheduled, now_us, cursor, rates);
}

}  // namespace velmora
