/*
 * Looks up one entry by its key and renders the answer as JSON. queue_get finds the directory,
 * then read_queue_entry turns the key into a path, reads the whole file and decodes it. A lookup
 * that finds nothing succeeds with nullopt, which entry_reply_json writes as null, so callers can
 * tell an absent entry from a refused key or a failed read.
 */
#include <fcntl.h>

#include "queue/entry_codec.h"
#include "queue/entry_file.h"
#include "queue/queue.h"

namespace vorlan::queue {

std::expected<std::optional<QueueEntry>, std::string> read_queue_entry(
    const std::filesystem::path& directory, std::string_view key) {
  auto entry_path = queue_entry_path(directory, key);
  if (!entry_path) return std::unexpected(std::move(entry_path.error()));
  auto content = read_whole_file(AT_FDCWD, entry_path->c_str());
  if (!content) {
    // ENOTDIR counts here as well as ENOENT, so a queue directory that was never made reads as an
    // absent entry.
    if (is_not_found(content.error())) return std::nullopt;
    return std::unexpected("could not read the queue entry: " + content.error().text);
  }
  // A file that does not decode holds no entry; it is left as it is.
  auto entry = decode_queue_entry(*content);
  if (!entry) return std::nullopt;
  return std::move(*entry);
}

std::expected<std::optional<QueueEntry>, std::string> queue_get(const AppDataDirectory& app_data,
                                                                std::string_view key) {
  auto directory = queue_directory(app_data);
  if (!directory) return std::unexpected(std::move(directory.error()));
  return read_queue_entry(*directory, key);
}

std::string entry_reply_json(const std::optional<QueueEntry>& entry) {
  std::string text;
  text.reserve(128);
  if (entry) {
    encode_queue_entry(*entry, text);
  } else {
    text = "null";
  }
  return text;
}

}  // namespace vorlan::queue
