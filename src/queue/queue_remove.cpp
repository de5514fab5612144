#include "queue/entry_file.h"
#include "queue/queue.h"

namespace vorlan::queue {

std::expected<void, std::string> queue_remove(const AppDataDirectory& app_data,
                                              std::string_view key) {
  auto directory = queue_directory(app_data);
  if (!directory) return std::unexpected(std::move(directory.error()));
  auto entry_path = queue_entry_path(*directory, key);
  if (!entry_path) return std::unexpected(std::move(entry_path.error()));
  // POSIX deletes a read-only file like any other, so one attempt is all there is.
  if (auto removed = remove_file(*entry_path); !removed && !is_not_found(removed.error())) {
    return std::unexpected("could not remove the queue entry: " + removed.error().text);
  }
  // Without this sync a power loss may bring the entry back, to be sent twice. It runs also when
  // the file was gone already: an earlier remove may have been cut off before its own sync. No
  // directory at all is an empty queue.
  if (auto synced = sync_directory(*directory); !synced && !is_not_found(synced.error())) {
    return std::unexpected("could not remove the queue entry: " + synced.error().text);
  }
  return {};
}

}  // namespace vorlan::queue
