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
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

// The directory joined with the file name: directly when the directory is
// empty or ends with "/", after one "/" otherwise.
std::string join_path(std::string_view dir, std::string_view name);

// Makes sure `dir` exists, creating it and its parents if needed; an empty
// name and anything already there are left alone. Never runs a shell.
// Failure: FatalError "mkdir -p failed for " + dir.
void ensure_dir(const std::string& dir);

struct OutFile {
  std::string path;       // the final path, as messages name it
  std::string name;       // the final name inside the directory
  std::string temp_name;  // hidden name while writing; empty for an unnamed file
  int dir_fd = -1;        // the output directory (not owned)
  int fd = -1;            // the file being written, or -1 once closed
  std::unique_ptr<char[]> buffer;
  size_t capacity = 0;  // bytes of `buffer`
  size_t size = 0;      // bytes waiting in `buffer`

  OutFile() = default;
  OutFile(OutFile&& other) noexcept;
  OutFile& operator=(OutFile&& other) noexcept;
  ~OutFile();  // discards the file if it was not published
};

// Creates the file that will be published as `name` in the directory open as
// `dir_fd` (whose path is `dir`), with a buffer of `buffer_bytes` (at least 1).
OutFile create_out_file(int dir_fd, const std::string& dir, std::string_view name,
                        size_t buffer_bytes);

// The sink operation (see base/text.h): buffers, writing whenever the buffer is full.
void put_bytes(OutFile& file, std::string_view bytes);

// Writes what the buffer holds.
void flush_out_file(OutFile& file);

// Fails unless the final name can be replaced by a file: a directory there
// cannot be.
void check_replaceable(const OutFile& file);

// Flushes, gives the file its final name and closes it.
void publish_out_file(OutFile& file);

// Closes the file and removes its temporary name, if any; never fails.
void discard_out_file(OutFile& file);

}  // namespace velmora
