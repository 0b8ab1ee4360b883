#include "listings/accepted_texts.h"

#include <optional>
#include <span>
#include <string_view>

namespace velmora {
namespace {

// The values of the enumerations behind the text keys (the designs are
// scenario.h's kSystems); their texts come from string_of_* and which of
// them parse from parse_*.
constexpr ScaleMode kScaleModes[] = {ScaleMode::kNone, ScaleMode::kVertical, ScaleMode::kHorizontal,
                                     ScaleMode::kBoth};

std::string capitals(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

template <typename Enum, typename StringOf, typename Parse>
std::vector<std::string> texts_of(std::span<const Enum> values, StringOf string_of, Parse parse) {
  std::vector<std::string> texts;
  for (Enum value : values) {
    std::string_view text = string_of(value);
    texts.emplace_back(text);
    std::string upper = capitals(text);
    std::optional<Enum> parsed = parse(upper);
    if (upper != text && parsed && *parsed == value) texts.push_back(std::move(upper));
  }
  return texts;
}

}  // namespace

std::vector<std::string> accepted_texts(TextKey key) {
  switch (key) {
    case TextKey::kName:
      return {};
    case TextKey::kSystem:
      return texts_of<System>(kSystems, string_of_system, parse_system);
    case TextKey::kScaleMode:
      return texts_of<ScaleMode>(kScaleModes, string_of_scale_mode, parse_scale_mode);
  }
  return {};
}

}  // namespace velmora
