// Reading "workload.schedule", for the loader only. Unlike the lenient keys,
// a schedule that is present is read strictly: anything wrong in it (its
// shape, scale or period, no points or both points and a file, a point not
// after the one before, a negative or non-numeric rate, an unknown name, a
// file that cannot be read or a malformed row) fails the load with one
// LoadError (kSchedule) that says where: "workload.schedule.points[2].at_us: ..." or
// "PATH:LINE: ...". A misread schedule would silently give another
// experiment.
#pragma once

#include <simdjson.h>

#include <string>

#include "scenario/schedule.h"

namespace velmora {

// `value` is the member's value; `unscheduled` the workload's own rates;
// `base_dir` the folder a "file" is relative to ("" for the current one).
LoadSchedule read_schedule(simdjson::dom::element value, const OfferedRates& unscheduled,
                           const std::string& base_dir);

// The points of a CSV load file: a header "at_us" and any of the five rate
// names, then one row per point; an empty field leaves that rate as it was.
// `path` names the file in messages. A rate whose product with `scale`
// (the schedule's) is not finite is refused as an infinite one is.
LoadSchedule read_schedule_csv(std::string_view text, const std::string& path,
                               const OfferedRates& unscheduled, double scale = 1.0);

}  // namespace velmora
