// velmora-check --offered-load: the rates each tick of the run draws its
// arrivals from (the schedule's value at the tick's time, or the workload's
// constant rates), as CSV, so a tool draws the run's offered load without
// reading the schedule itself.
//
// Header: time_us, interactive_rps, batch_rps, restore_rps, metadata_ops_rps,
// bulk_write_mbps, point_us. A row is a tick (time_us, µs) and its rates; the
// ticks listed are the first, the last, every tick whose rates differ from
// the tick before's, and every tick that reaches a schedule's point. Between
// two rows the rates are those of the first (drawn as steps, the rows give
// the exact curve; a linear schedule lists every tick between its points).
// point_us is the time in the run of the point the tick is the first to
// reach (a repeating schedule's points in each period), empty on other rows;
// a tick that reaches several points has a row for each. A point that falls
// between a period's last tick and the wrap is reached by no tick, as in the
// run. Rates print in the summary's shortest round-trip form.
#pragma once

#include <functional>
#include <string_view>

#include "scenario/scenario.h"

namespace velmora {

// Passes the CSV to `write` in pieces of about 64 KiB, so memory does not
// grow with the run's length; the time follows the rows, not the ticks:
// the ticks between two changes are passed over, whatever their number.
// `scenario` has no refusal.
void write_offered_load(const Scenario& scenario,
                        const std::function<void(std::string_view)>& write);

}  // namespace velmora
