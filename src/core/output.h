// Output files. Every row of a run is kept in memory in a LineBuffer (one
// contiguous buffer per file: header first, then each row in the order added,
// each ended by a line feed) and written in one piece at the end. A file that
// cannot be created or written, or a directory that cannot be made, throws
// FatalError naming the path; files written before stay as they are.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/text.h"

namespace velmora {

struct FreeBytes {
  void operator()(char* bytes) const { std::free(bytes); }
};

// Grows with realloc, which moves the pages of a large buffer instead of
// copying them, so a long run holds about one byte per output byte.
struct LineBuffer {
  std::unique_ptr<char[], FreeBytes> data;
  size_t size = 0;      // bytes of finished lines, each followed by '\n'
  size_t capacity = 0;  // bytes allocated
};

// The sink operation of LineBuffer (see text.h).
void put_bytes(LineBuffer& buffer, std::string_view bytes);

// The lines written so far.
std::string_view text_of(const LineBuffer& buffer);

// Appends one line (given without its line feed).
void add_line(LineBuffer& buffer, std::string_view line);

// Appends one CSV row: the fields in order, separated by commas. Fields are
// not escaped here; free texts go through csv_escape first.
template <typename... Fields>
void add_row(LineBuffer& buffer, const Fields&... fields) {
  bool first = true;
  ((first ? (void)(first = false) : put_bytes(buffer, ","), append_piece(buffer, fields)), ...);
  put_bytes(buffer, "\n");
}

// The directory joined with the file name: directly when the directory is
// empty or ends with "/", after one "/" otherwise.
std::string join_path(std::string_view dir, std::string_view name);

// Makes sure `dir` exists, creating it and its parents if needed; an empty
// name and anything already there are left alone. Never runs a shell.
// Failure: FatalError "mkdir -p failed for " + dir.
void ensure_dir(const std::string& dir);

// ensure_dir on the POSIX dirname of `path`, unless that is ".".
void ensure_parent_dir(const std::string& path);

// Creates or truncates `path` (mode 0666 less the umask) and writes the buffer.
void write_lines(const std::string& path, const LineBuffer& buffer);

// Writes a compact JSON document followed by one line feed.
void json_to_file(const std::string& path, std::string_view document);

}  // namespace velmora
