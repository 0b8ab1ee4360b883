#include "scenario/schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// The workload's own rates, distinct so a mix-up shows.
constexpr OfferedRates kOwn{1000.0, 120.0, 20.0, 2000.0, 9000.0};

OfferedRates with_interactive(double rps) {
  OfferedRates r = kOwn;
  r.interactive_rps = rps;
  return r;
}

// Points at 10 and 20 µs that set only interactive_rps: 100, then 300.
LoadSchedule two_points(ScheduleShape shape, double scale, int64_t repeat_us) {
  LoadSchedule s;
  s.shape = shape;
  s.scale = scale;
  s.repeat_us = repeat_us;
  s.scheduled[static_cast<size_t>(Rate::kInteractive)] = true;
  s.points = {{10, with_interactive(100.0)}, {20, with_interactive(300.0)}};
  return s;
}

TEST(Schedule, RateAtEachTime) {
  const struct {
    const char* name;
    LoadSchedule schedule;
    std::vector<int64_t> times;       // µs, looked up in this order with one cursor
    std::vector<double> interactive;  // requests/s at each
  } kCases[] = {
      {"step: the workload's own before the first point, each point from its time on",
       two_points(ScheduleShape::kStep, 1.0, 0),
       {0, 9, 10, 19, 20, 1000},
       {1000, 1000, 100, 100, 300, 300}},
      // 100 + (300 − 100) × (15 − 10) / (20 − 10) = 200
      {"linear: halfway between two points is the midpoint; the last holds",
       two_points(ScheduleShape::kLinear, 1.0, 0),
       {10, 15, 20, 25},
       {100, 200, 300, 300}},
      {"scale multiplies the scheduled rate, the workload's own value included",
       two_points(ScheduleShape::kStep, 2.5, 0),
       {0, 10, 20},
       {2500, 250, 750}},
      // period 25: 24 is in the last point, 25 wraps to 0, 35 is 10 again
      {"repeat wraps and the cursor starts again",
       two_points(ScheduleShape::kStep, 1.0, 25),
       {10, 24, 25, 35, 45, 50, 60},
       {100, 300, 1000, 100, 300, 1000, 100}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScheduleCursor cursor;
    for (size_t i = 0; i < c.times.size(); ++i) {
      SCOPED_TRACE(c.times[i]);
      OfferedRates r = rates_at(c.schedule, kOwn, c.times[i], cursor);
      EXPECT_EQ(r.interactive_rps, c.interactive[i]);
      // a rate no point sets keeps the workload's value, unscaled
      EXPECT_EQ(r.batch_rps, kOwn.batch_rps);
      EXPECT_EQ(r.bulk_write_mbps, kOwn.bulk_write_mbps);
    }
  }
}

}  // namespace
}  // namespace velmora
