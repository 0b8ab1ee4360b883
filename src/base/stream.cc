#include "base/stream.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/fatal_error.h"

namespace velmora {

void write_stream(std::FILE* stream, std::string_view text, std::string_view name) {
  errno = 0;
  std::fwrite(text.data(), 1, text.size(), stream);
  if (std::fflush(stream) != 0 || std::ferror(stream)) {
    int error = errno != 0 ? errno : EIO;
    std::clearerr(stream);
    throw FatalError{std::string(name) + ": " + std::strerror(error)};
  }
}

}  // namespace velmora
