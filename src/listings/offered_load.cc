#include "listings/offered_load.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "base/numeric.h"
#include "base/text.h"
#include "core/simulation.h"
#include "scenario/schedule.h"

namespace velmora {
namespace {

constexpr size_t kPieceBytes = 65536;

void append_row(std::string& out, int64_t time_us, const OfferedRates& rates,
                std::optional<int64_t> point_us) {
  append_int(out, time_us);
  for (Rate rate : kRates) {
    out.push_back(',');
    append_json_double(out, rate_of(rates, rate));
  }
  out.push_back(',');
  append_piece(out, point_us);
  out.push_back('\n');
}

// µs: the earliest time after `now_us` (the cursor's last look-up) at which
// the rates or the points reached can change: the period's next point, the
// period's wrap, or at once within a linear stretch that moves; the largest
// time when nothing changes again.
int64_t next_change_us(const LoadSchedule* schedule, const ScheduleCursor& cursor, int64_t now_us) {
  constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
  if (!schedule) return kNever;
  const std::vector<SchedulePoint>& points = schedule->points;
  int64_t period_start_us = now_us - cursor.last_us;
  int64_t wrap_us =
      schedule->repeat_us > 0 ? add_sat(period_start_us, schedule->repeat_us) : kNever;
  if (cursor.passed == points.size()) return wrap_us;  // held to the wrap, or to the end
  if (schedule->shape == ScheduleShape::kLinear && cursor.passed > 0 &&
      points[cursor.passed - 1].rates != points[cursor.passed].rates) {
    return add_sat(now_us, 1);
  }
  return std::min(wrap_us, add_sat(period_start_us, points[cursor.passed].at_us));
}

}  // namespace

void write_offered_load(const Scenario& scenario,
                        const std::function<void(std::string_view)>& write) {
  std::string out = "time_us";
  for (Rate rate : kRates) append_text(out, ",", string_of_rate(rate));
  out.append(",point_us\n");

  const OfferedRates unscheduled = constant_rates(scenario.workload);
  const LoadSchedule* schedule = scenario.schedule ? &*scenario.schedule : nullptr;
  // Counted in uint64: the count may be 2^63. tick × tick_us is at most
  // duration_us, so it never overflows.
  const uint64_t ticks = tick_count(scenario).value_or(0);
  const uint64_t last_tick = ticks - 1;  // wraps for no tick, where the loop runs none
  ScheduleCursor cursor;
  OfferedRates before = unscheduled;
  for (uint64_t tick = 0; tick < ticks; ++tick) {
    int64_t now_us = static_cast<int64_t>(tick) * scenario.tick_us;
    OfferedRates rates = unscheduled;
    size_t first_reached = 0;
    size_t reached_end = 0;
    int64_t period_start_us = 0;
    if (schedule) {
      // The points this tick reaches are those the look-up's cursor passes:
      // from where it stood, or from the first when the period wrapped.
      size_t passed = cursor.passed;
      int64_t last_us = cursor.last_us;
      rates = rates_at(*schedule, unscheduled, now_us, cursor);
      first_reached = cursor.last_us < last_us ? 0 : passed;
      reached_end = cursor.passed;
      period_start_us = now_us - cursor.last_us;
    }
    if (first_reached < reached_end) {
      for (size_t i = first_reached; i < reached_end; ++i) {
        append_row(out, now_us, rates, period_start_us + schedule->points[i].at_us);
      }
    } else if (tick == 0 || tick == last_tick || rates != before) {
      append_row(out, now_us, rates, std::nullopt);
    }
    before = rates;
    // Every tick before the next change draws these rates and reaches no
    // point: go straight to the last of them, which the cursor looks up as
    // the walk tick by tick would (a wrap is seen against it), so that the
    // time it takes follows the rows, not the ticks. A NaN rate differs
    // from itself at every tick, which only the walk shows.
    int64_t change_us = next_change_us(schedule, cursor, now_us);
    uint64_t quiet_until =
        std::min(last_tick, static_cast<uint64_t>((change_us - 1) / scenario.tick_us));
    if (rates == rates && quiet_until > tick + 1) tick = quiet_until - 1;
    if (out.size() >= kPieceBytes) {
      write(out);
      out.clear();
    }
  }
  write(out);
}

}  // namespace velmora
