#include "output/publish.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/fatal_error.h"

namespace velmora {
namespace {

// Renames within the directory, refusing to replace where the file system
// can; one that cannot (EINVAL) is asked for a plain rename, which is as
// good here because every target name is fresh or was just moved aside.
int rename_in(int dir_fd, const std::string& from, const std::string& to) {
  if (::renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  return ::renameat(dir_fd, from.c_str(), dir_fd, to.c_str()) == 0 ? 0 : errno;
}

// What publishing did to one name, so it can be put back.
struct Change {
  OutFile* file = nullptr;
  std::string previous;  // hidden name now holding what stood under the final name; empty: nothing
  bool placed = false;   // the new file holds the final name
};

// Moves whatever stands under the file's final name to a fresh hidden name,
// recorded in `change`; nothing there is no change.
void move_previous_aside(int dir_fd, Change& change) {
  const OutFile& file = *change.file;
  int error = EEXIST;
  for (int attempt = 0; attempt < kHiddenNameAttempts && error == EEXIST; ++attempt) {
    std::string aside = hidden_name(file.name);
    error = rename_in(dir_fd, file.name, aside);
    if (error == 0) change.previous = std::move(aside);
  }
  if (error != 0 && error != ENOENT) throw FatalError{file.path + ": " + std::strerror(error)};
}

void place(int dir_fd, Change& change) {
  OutFile& file = *change.file;
  if (int error = rename_in(dir_fd, file.temp_name, file.name)) {
    throw FatalError{file.path + ": " + std::strerror(error)};
  }
  change.placed = true;
}

// A previous file that could not be put back, given a second, kept name
// (a new link: the failed call was a rename) that the next run's cleanup of
// hidden temporaries leaves, so the name the message gives stays. Says
// where it is left and why.
std::string keep_previous(int dir_fd, const OutFile& file, const std::string& previous, int error) {
  int link_error = EEXIST;
  for (int attempt = 0; attempt < kHiddenNameAttempts && link_error == EEXIST; ++attempt) {
    std::string kept = kept_name(file.name);
    link_error = ::linkat(dir_fd, previous.c_str(), dir_fd, kept.c_str(), 0) == 0 ? 0 : errno;
    if (link_error == 0) {
      ::unlinkat(dir_fd, previous.c_str(), 0);
      return "; the previous " + file.path + " is left as " + kept + ": " + std::strerror(error);
    }
  }
  return "; the previous " + file.path + " is left as " + previous +
         ", which the next run into the directory removes (" + std::strerror(link_error) +
         " for a kept name): " + std::strerror(error);
}

// Puts every changed name back, newest change first. Returns "" or what
// could not be put back.
std::string undo(int dir_fd, std::vector<Change>& changes) {
  std::string failures;
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    OutFile& file = *it->file;
    int error = it->placed ? rename_in(dir_fd, file.name, file.temp_name) : 0;
    if (error != 0) {
      failures += "; " + file.path + " could not be taken back: " + std::strerror(error);
      // The previous file cannot take its name: kept beside it.
      if (!it->previous.empty()) failures += keep_previous(dir_fd, file, it->previous, error);
      continue;
    }
    it->placed = false;
    error = it->previous.empty() ? 0 : rename_in(dir_fd, it->previous, file.name);
    if (error != 0) failures += keep_previous(dir_fd, file, it->previous, error);
  }
  return failures;
}

}  // namespace

void publish_files(int dir_fd, std::span<OutFile> files) {
  for (const OutFile& file : files) check_replaceable(file);
  for (OutFile& file : files) finish_out_file(file);

  // The mark's change first: its previous copy must be out of the way
  // before any other name changes, and it goes back last.
  std::vector<Change> changes;
  changes.reserve(files.size());
  changes.push_back(Change{.file = &files.back(), .previous = {}, .placed = false});
  for (OutFile& file : files.first(files.size() - 1))
    changes.push_back(Change{.file = &file, .previous = {}, .placed = false});
  try {
    move_previous_aside(dir_fd, changes.front());
    for (size_t i = 1; i < changes.size(); ++i) {
      move_previous_aside(dir_fd, changes[i]);
      place(dir_fd, changes[i]);
    }
    place(dir_fd, changes.front());
  } catch (FatalError& e) {
    e.message += undo(dir_fd, changes);
    throw;
  }
  for (Change& change : changes) {
    change.file->temp_name.clear();
    // A previous copy that cannot be removed is a stale hidden name, which
    // the next run into the directory removes.
    if (!change.previous.empty()) ::unlinkat(dir_fd, change.previous.c_str(), 0);
  }
}

}  // namespace velmora
