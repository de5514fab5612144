#pragma once

// One pass over the items of the queue directory, as queue_list and queue_stats walk it.

#include <dirent.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "queue/system_error.h"

namespace vorlan::queue {

// One item of a listing. `name` stays valid until the listing advances. `regular_file` is true
// when the directory itself records the item as a regular file; false when it is something else
// or the file system does not say.
struct ListedItem {
  std::string_view name;
  bool regular_file;
};

// An open listing of one directory, owned by the walk that opened it. Move-only; not for sharing
// between threads.
class QueueListing {
 public:
  // Opens the listing of `directory`, or gives the system's error (not found included; the caller
  // decides what that means).
  static std::expected<QueueListing, SystemError> open(const std::filesystem::path& directory);

  QueueListing(QueueListing&& other) noexcept;
  QueueListing& operator=(QueueListing&&) = delete;
  ~QueueListing();

  // The next item, in the order the system reports them, never "." or "..". Gives nullopt at the
  // end of the walk, also when advancing fails (the failure is dropped); the listing has then
  // closed itself.
  std::optional<ListedItem> next();

  // The directory's descriptor, for opening or examining items by name while the walk is on.
  int directory_fd() const;

  // The size of an item as the directory itself records it: a link's own size (it is not
  // followed), and 0 for a directory, whose own size says nothing of what it holds.
  std::expected<std::uint64_t, SystemError> item_size(const char* name) const;

  friend void drop_queue_listing(QueueListing& listing);

 private:
  explicit QueueListing(DIR* dir) : dir_(dir) {}
  DIR* dir_;
};

// Closes the listing if it is still open. Runs by itself when a listing goes out of scope.
void drop_queue_listing(QueueListing& listing);

}  // namespace vorlan::queue
