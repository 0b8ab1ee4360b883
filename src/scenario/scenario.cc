#include "scenario/scenario.h"

#include "base/fatal_error.h"

namespace velmora {

std::string_view string_of_system(System system) {
  switch (system) {
    case System::kPcs:
      return "pcs";
    case System::kUsm:
      return "usm";
  }
  return "pcs";
}

std::optional<System> parse_system(std::string_view text) {
  if (text == "pcs" || text == "PCS") return System::kPcs;
  if (text == "usm" || text == "USM") return System::kUsm;
  return std::nullopt;
}

System system_of_string(std::string_view text) {
  if (std::optional<System> system = parse_system(text)) return *system;
  throw FatalError{unknown_text_message("system", text)};
}

std::string_view string_of_scale_mode(ScaleMode mode) {
  switch (mode) {
    case ScaleMode::kNone:
      return "none";
    case ScaleMode::kVertical:
      return "vertical";
    case ScaleMode::kHorizontal:
      return "horizontal";
    case ScaleMode::kBoth:
      return "both";
  }
  return "none";
}

std::optional<ScaleMode> parse_scale_mode(std::string_view text) {
  if (text == "none") return ScaleMode::kNone;
  if (text == "vertical") return ScaleMode::kVertical;
  if (text == "horizontal") return ScaleMode::kHorizontal;
  if (text == "both") return ScaleMode::kBoth;
  return std::nullopt;
}

std::string unknown_text_message(std::string_view key, std::string_view text) {
  std::string message = "unknown ";
  message.append(key).append(": ").append(text);
  return message;
}

OfferedRates constant_rates(const Workload& w) {
  return OfferedRates{w.interactive_rps, w.batch_rps, w.restore_rps, w.metadata_ops_rps,
                      w.bulk_write_mbps};
}

}  // namespace velmora
