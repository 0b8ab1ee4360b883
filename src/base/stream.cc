/*
 * Writes text to standard streams, turning a failed write of a program's answer into a FatalError;
 * fatal reports a failure on standard error and returns its status.
 */
#include "base/stream.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/fatal_error.h"

namespace velmora {

void write_stream(std::FILE* stream, std::string_view text, std::string_view name) {
  // errno is cleared so a stale value is not reported; a stream that fails without setting it
  // reports EIO.
  errno = 0;
  std::fwrite(text.data(), 1, text.size(), stream);
  if (std::fflush(stream) != 0 || std::ferror(stream)) {
    int error = errno != 0 ? errno : EIO;
    std::clearerr(stream);
    throw FatalError{std::string(name) + ": " + std::strerror(error)};
  }
}

void write_all(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

int fatal(std::string_view message) {
  std::fflush(stdout);
  std::clearerr(stdout);
  std::string line = "Fatal error: exception ";
  line.append(message).push_back('\n');
  write_all(stderr, line);
  return 2;
}

}  // namespace velmora
