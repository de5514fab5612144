/*
 * Walks a directory through a C library DIR stream, one item for each call of next. The stream has
 * a single owner: a move nulls the source and drop_queue_listing nulls what it closes, so the end
 * of the walk and the destructor can both drop the listing without closing it twice. Once next has
 * given nullopt, directory_fd gives -1, so descriptors and item sizes must be taken during the
 * walk.
 */
#include "queue/queue_listing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vorlan::queue {

std::expected<QueueListing, SystemError> QueueListing::open(
    const std::filesystem::path& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return std::unexpected(system_error(errno));
  return QueueListing(dir);
}

QueueListing::QueueListing(QueueListing&& other) noexcept : dir_(other.dir_) {
  other.dir_ = nullptr;
}

QueueListing::~QueueListing() { drop_queue_listing(*this); }

std::optional<ListedItem> QueueListing::next() {
  while (dir_ != nullptr) {
    errno = 0;
    const dirent* item = ::readdir(dir_);
    if (item == nullptr) break;  // the end, or a failure: either way the walk is over
    const char* name = item->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // The name points into the stream's own record, which a later readdir or the closedir may
    // invalidate.
    return ListedItem{name, item->d_type == DT_REG};
  }
  drop_queue_listing(*this);
  return std::nullopt;
}

int QueueListing::directory_fd() const { return dir_ == nullptr ? -1 : ::dirfd(dir_); }

std::expected<std::uint64_t, SystemError> QueueListing::item_size(const char* name) const {
  struct stat st;
  if (::fstatat(directory_fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(system_error(errno));
  }
  if (S_ISDIR(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

void drop_queue_listing(QueueListing& listing) {
  if (listing.dir_ != nullptr) ::closedir(listing.dir_);
  listing.dir_ = nullptr;
}

}  // namespace vorlan::queue
