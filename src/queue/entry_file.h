#pragma once

// The file operations behind the queue: reading a whole file, and the durable replacement of an
// entry file. Each returns the errno-based SystemError of the step that failed. No handle stays
// open after a call returns. Any thread may call them; they take no lock.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "queue/system_error.h"

namespace vorlan::queue {

// Reads the whole file `name`, relative to the directory `dir_fd` (AT_FDCWD for the current
// directory, or an absolute `name`). A file that does not fit in memory fails with the text
// "out of memory" and code 0. A directory fails with the system's EISDIR text.
std::expected<std::string, SystemError> read_whole_file(int dir_fd, const char* name);

// The same, into `content`, whose memory is reused: for a caller that reads many files in a row.
// `content` holds the file on success; on failure its content is unspecified. When `regular_file`
// is true (the caller knows that `name` is a regular file), the size is not asked for first: a
// read that stops short of the room at hand has reached the end, so a file that fits the room
// costs one read.
std::expected<void, SystemError> read_whole_file_into(int dir_fd, const char* name,
                                                      bool regular_file, std::string& content);

// Creates `directory` and any missing parents; an existing directory is success. Then it makes the
// names of `directory` and of every directory above it survive a power loss, by syncing each
// directory above it up to the root: whenever it created a directory, and the first time in the
// process that it sees `directory` (which may have been made by a process that was cut off before
// its sync). A directory on the way that this process may not open is passed over.
std::expected<void, SystemError> make_directories(const std::filesystem::path& directory);

// Syncs the directory `directory`, so that the changes of its entries survive a power loss.
std::expected<void, SystemError> sync_directory(const std::filesystem::path& directory);

// Which step of write_entry_file failed.
enum class WriteStep { write, commit };

struct WriteFailure {
  WriteStep step;
  SystemError error;
};

// Writes `content` to `partial` (whatever stood at that name is first removed, a directory aside,
// and a new file is made), syncs it to the disk, closes it,
// renames it over `target` and syncs `directory`, the directory that holds both. A failure while
// opening, writing or syncing the partial file is WriteStep::write; a failure of the rename or of
// the directory's sync is WriteStep::commit. The partial file is left in place on failure. When
// only the directory's sync fails, the new entry is already in the target's place but may not
// survive a power loss; the caller reports the put as failed, and putting it again is harmless.
std::expected<void, WriteFailure> write_entry_file(const std::filesystem::path& directory,
                                                   const std::filesystem::path& partial,
                                                   const std::filesystem::path& target,
                                                   std::string_view content);

// Deletes the file `path` (not a directory). The deletion survives a power loss only once the
// directory that held it is synced.
std::expected<void, SystemError> remove_file(const std::filesystem::path& path);

}  // namespace vorlan::queue
