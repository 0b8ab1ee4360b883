// Output files that stream to disk while the run goes and appear under their
// final names only when it has finished.
//
// Each file is written through a fixed buffer into an unnamed file in the
// output directory (O_TMPFILE), or, where the file system refuses unnamed
// files, into a hidden temporary name there. Publishing gives it its final
// name with a rename, which replaces whatever stood under that name (a link
// is replaced, never followed; a FIFO is never opened). A file that is never
// published leaves nothing behind but, after a SIGKILL on a file system
// without unnamed files, a hidden temporary. Every failure throws FatalError
// naming the file's final path and the operating system's message.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/text.h"
#include "output/writer.h"

namespace velmora {

// The directory joined with the file name: directly when the directory is
// empty or ends with "/", after one "/" otherwise.
std::string join_path(std::string_view dir, std::string_view name);

// Makes sure `dir` exists, creating it and its parents if needed; an empty
// name and anything already there are left alone. Never runs a shell.
// Failure: FatalError "mkdir -p failed for " + dir.
void ensure_dir(const std::string& dir);

struct OutFile {
  std::string path;                // the final path, as messages name it
  std::string name;                // the final name inside the directory
  std::string temp_name;           // hidden name while writing; empty for an unnamed file
  int dir_fd = -1;                 // the output directory (not owned)
  int fd = -1;                     // the file being written, or -1 once closed
  std::unique_ptr<char[]> buffer;  // filling
  std::unique_ptr<char[]> spare;   // being written by `writer`, or free
  Writer* writer = nullptr;        // writes full buffers beside the run; none: written here
  bool in_flight = false;          // `spare` is being written (guarded by the writer's mutex)
  size_t flush_at = 0;             // bytes: the buffer is written out once it holds this many
  size_t capacity = 0;             // bytes of `buffer`: flush_at and room for one more piece
  size_t size = 0;  // bytes waiting in `buffer`, always below flush_at between pieces

  OutFile() = default;
  OutFile(OutFile&& other) noexcept;
  OutFile& operator=(OutFile&& other) noexcept;
  ~OutFile();  // discards the file if it was not published
};

// Creates the file that will be published as `name` in the directory open as
// `dir_fd` (whose path is `dir`), written out every `buffer_bytes` (at least
// 1), by `writer` when given.
OutFile create_out_file(int dir_fd, const std::string& dir, std::string_view name,
                        size_t buffer_bytes, Writer* writer = nullptr);

// Writes what the buffer holds (hands it to the writer, when the file has one).
void flush_out_file(OutFile& file);

// put_bytes for a piece larger than the buffer's free room.
void put_large_bytes(OutFile& file, std::string_view bytes);

// The sink operations (see base/text.h), inline: every byte of every row
// passes through them.
inline void put_bytes(OutFile& file, std::string_view bytes) {
  if (bytes.size() > file.capacity - file.size) {
    put_large_bytes(file, bytes);
    return;
  }
  copy_bytes(file.buffer.get() + file.size, bytes.data(), bytes.size());
  file.size += bytes.size();
  if (file.size >= file.flush_at) flush_out_file(file);
}

inline char* room(OutFile& file, size_t n) {
  if (n > file.capacity - file.size) flush_out_file(file);
  return file.buffer.get() + file.size;
}

inline void commit(OutFile& file, char* end) {
  file.size = static_cast<size_t>(end - file.buffer.get());
  if (file.size >= file.flush_at) flush_out_file(file);
}

// Fails unless the final name can be replaced by a file: a directory there
// cannot be.
void check_replaceable(const OutFile& file);

// Flushes, gives the file its final name and closes it.
void publish_out_file(OutFile& file);

// Closes the file and removes its temporary name, if any; never fails.
void discard_out_file(OutFile& file);

}  // namespace velmora
