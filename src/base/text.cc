#include "base/text.h"

namespace velmora {

void put_bytes(FixedText& out, std::string_view bytes) {
  size_t room = out.bytes.size() - out.size;
  if (bytes.size() > room) {
    out.truncated = true;
    bytes = bytes.substr(0, room);
  }
  bytes.copy(out.bytes.data() + out.size, bytes.size());
  out.size += bytes.size();
}

std::string_view text_of(const FixedText& text) {
  return std::string_view(text.bytes.data(), text.size);
}

std::string csv_escape(std::string_view text) {
  if (text.find_first_of(",\"\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace velmora
