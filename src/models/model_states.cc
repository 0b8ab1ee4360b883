/*
 * Fills each ScaleMetrics member with the p99 of its model's metric window.
 */
#include "models/model_states.h"

namespace velmora {

ScaleMetrics window_p99s(const ModelStates& models) {
  ScaleMetrics m;
  for (double ScaleMetrics::*metric : kScaleMetrics)
    m.*metric = window_p99(window_of(models, metric));
  return m;
}

}  // namespace velmora
