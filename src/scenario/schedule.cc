/*
 * Gives rates and schedule shapes their text forms and describes a schedule in one line. It looks
 * up scheduled rates through a cursor: advance moves the cursor to a time within the period, and
 * rates_of turns the cursor into rates. rates_at always recomputes, while update_rates_at_change
 * recomputes only when the cursor moved or the shape is linear.
 */
#include "scenario/schedule.h"

#include "base/text.h"

namespace velmora {

std::string_view string_of_rate(Rate rate) {
  switch (rate) {
    case Rate::kInteractive:
      return "interactive_rps";
    case Rate::kBatch:
      return "batch_rps";
    case Rate::kRestore:
      return "restore_rps";
    case Rate::kMetadataOps:
      return "metadata_ops_rps";
    case Rate::kBulkWrite:
      return "bulk_write_mbps";
  }
  return "";
}

std::string_view string_of_schedule_shape(ScheduleShape shape) {
  switch (shape) {
    case ScheduleShape::kStep:
      return "step";
    case ScheduleShape::kLinear:
      return "linear";
  }
  return "";
}

std::string describe_schedule(const LoadSchedule& schedule) {
  std::string text(string_of_schedule_shape(schedule.shape));
  // Exactly one point reads "1 point"; any other count reads "points".
  append_text(text, ", ", static_cast<int64_t>(schedule.points.size()),
              schedule.points.size() == 1 ? " point" : " points");
  if (schedule.scale != 1.0) append_text(text, ", scale ", f3(schedule.scale));
  if (schedule.repeat_us > 0) append_text(text, ", repeat_us ", schedule.repeat_us);
  return text;
}

namespace {

// Moves the cursor to `now_us`; true when it passed a point or wrapped, or
// was never used.
bool advance(const LoadSchedule& schedule, int64_t now_us, ScheduleCursor& cursor) {
  const std::vector<SchedulePoint>& points = schedule.points;
  // With repeat_us 1000 and now_us 2500, t is 500.
  int64_t t = schedule.repeat_us > 0 ? now_us % schedule.repeat_us : now_us;
  // A fresh cursor (last_us −1) counts as moved, so the first lookup always writes rates.
  bool moved = cursor.last_us < 0;
  // A time earlier than the last one restarts the count from the first point.
  if (t < cursor.last_us) {  // the period wrapped
    cursor.passed = 0;
    moved = true;
  }
  cursor.last_us = t;
  // With points at 0, 100 and 200 and t = 150, passed ends at 2.
  while (cursor.passed < points.size() && points[cursor.passed].at_us <= t) {
    cursor.passed += 1;
    moved = true;
  }
  return moved;
}

// The rates at the cursor's time.
OfferedRates rates_of(const LoadSchedule& schedule, const OfferedRates& unscheduled,
                      const ScheduleCursor& cursor) {
  const std::vector<SchedulePoint>& points = schedule.points;
  OfferedRates rates = unscheduled;
  // With no point passed, the workload's constants are used.
  if (cursor.passed > 0) {
    const SchedulePoint& from = points[cursor.passed - 1];
    rates = from.rates;
    // Interpolation needs a next point; past the last point, its rates hold.
    if (schedule.shape == ScheduleShape::kLinear && cursor.passed < points.size()) {
      const SchedulePoint& to = points[cursor.passed];
      // r = from + (to − from) × (t − from.at) / (to.at − from.at)
      double along = static_cast<double>(cursor.last_us - from.at_us) /
                     static_cast<double>(to.at_us - from.at_us);
      for (Rate r : kRates) {
        rate_of(rates, r) =
            rate_of(from.rates, r) + (rate_of(to.rates, r) - rate_of(from.rates, r)) * along;
      }
    }
  }
  // Only rates some point sets are scaled; the others keep their constants.
  for (Rate r : kRates) {
    if (schedule.scheduled[static_cast<size_t>(r)]) rate_of(rates, r) *= schedule.scale;
  }
  return rates;
}

}  // namespace

OfferedRates rates_at(const LoadSchedule& schedule, const OfferedRates& unscheduled, int64_t now_us,
                      ScheduleCursor& cursor) {
  // Whether the cursor moved is ignored here; the rates are always recomputed.
  advance(schedule, now_us, cursor);
  return rates_of(schedule, unscheduled, cursor);
}

void update_rates_at_change(const LoadSchedule& schedule, const OfferedRates& unscheduled,
                            int64_t now_us, ScheduleCursor& cursor, OfferedRates& rates) {
  bool moved = advance(schedule, now_us, cursor);
  // Linear rates change between points too, so they are recomputed on every call.
  if (moved || schedule.shape == ScheduleShape::kLinear) {
    rates = rates_of(schedule, unscheduled, cursor);
  }
}

}  // namespace velmora
