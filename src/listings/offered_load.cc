#include "listings/offered_load.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/json_text.h"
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
    // Past a schedule's last point (or without one), nothing changes until the
    // last tick unless the schedule repeats or interpolates: go straight there.
    bool settled =
        !schedule || (schedule->repeat_us == 0 && cursor.passed == schedule->points.size());
    if (settled && tick + 1 < last_tick) tick = last_tick - 1;
    if (out.size() >= kPieceBytes) {
      write(out);
      out.clear();
    }
  }
  write(out);
}

}  // namespace velmora
