// Writing a program's text to a standard stream. A text that does not reach
// the stream whole (a full device, a closed pipe, with SIGPIPE ignored) is a
// FatalError naming the stream and the reason, never a silent success.
#pragma once

#include <cstdio>
#include <string_view>

namespace velmora {

// Writes `text` and flushes; failure: FatalError "<name>: <reason>", with
// the stream's error state cleared.
void write_stream(std::FILE* stream, std::string_view text, std::string_view name);

}  // namespace velmora
