/*
 * The FixedText sink: bytes fill a 1024-byte array, and whatever does not fit is dropped and marks
 * the text truncated.
 */
#include "base/text.h"

namespace velmora {

void put_bytes(FixedText& out, std::string_view bytes) {
  size_t free_bytes = out.bytes.size() - out.size;
  if (bytes.size() > free_bytes) {
    out.truncated = true;
    bytes = bytes.substr(0, free_bytes);
  }
  bytes.copy(out.bytes.data() + out.size, bytes.size());
  out.size += bytes.size();
}

char* room(FixedText& out, size_t n) {
  // A piece larger than the free space goes to spill and is discarded at commit, so no number is
  // kept cut short.
  out.spilling = n > out.bytes.size() - out.size;
  return out.spilling ? out.spill.data() : out.bytes.data() + out.size;
}

void commit(FixedText& out, char* end) {
  if (out.spilling) {
    out.truncated = true;
    return;
  }
  out.size = static_cast<size_t>(end - out.bytes.data());
}

std::string_view text_of(const FixedText& text) {
  return std::string_view(text.bytes.data(), text.size);
}

}  // namespace velmora
