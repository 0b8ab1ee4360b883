// Prints the libFuzzer dictionary of scenario texts to standard output: every
// key of every group of the schema (the groups' own names included) as a
// JSON string, and the texts of every system and scale mode. Generated at each fuzz run, so the
// dictionary follows the table and is never kept by hand.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/fields.h"
#include "scenario/scenario.h"

namespace velmora {
namespace {

// `text` as a JSON string, written as one libFuzzer dictionary entry.
std::string dict_entry(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line = "\"\\\"";
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      line.push_back('\\');
      line.push_back(c);
    } else if (byte < 0x20 || byte >= 0x7f) {
      line.append("\\x");
      line.push_back(kHex[byte >> 4]);
      line.push_back(kHex[byte & 0xf]);
    } else {
      line.push_back(c);
    }
  }
  line.append("\\\"\"\n");
  return line;
}

}  // namespace
}  // namespace velmora

int main() {
  using namespace velmora;
  std::vector<std::string_view> texts;
  for (GroupId group : kGroupIds) {
    visit_fields(group, [&](auto fields) {
      for (const auto& field : fields) texts.push_back(field.info.key);
    });
  }
  for (System system : {System::kPcs, System::kUsm}) texts.push_back(string_of_system(system));
  for (ScaleMode mode :
       {ScaleMode::kNone, ScaleMode::kVertical, ScaleMode::kHorizontal, ScaleMode::kBoth}) {
    texts.push_back(string_of_scale_mode(mode));
  }

  std::string dict = "# Scenario texts, generated from src/scenario/fields.h by make_dict.\n";
  std::vector<std::string_view> seen;
  for (std::string_view text : texts) {
    if (std::find(seen.begin(), seen.end(), text) != seen.end()) continue;
    seen.push_back(text);
    dict += dict_entry(text);
  }
  return std::fwrite(dict.data(), 1, dict.size(), stdout) == dict.size() && std::fflush(stdout) == 0
             ? 0
             : 1;
}
