#include <algorithm>
#include <string>

#include "queue/entry_codec.h"
#include "queue/entry_file.h"
#include "queue/queue.h"
#include "queue/queue_listing.h"

namespace vorlan::queue {

std::expected<std::vector<QueueEntry>, std::string> queue_list(const AppDataDirectory& app_data,
                                                               std::optional<std::string> kind) {
  auto directory = queue_directory(app_data);
  if (!directory) return std::unexpected(std::move(directory.error()));
  std::vector<QueueEntry> entries;
  auto listing = QueueListing::open(*directory);
  if (!listing) {
    if (is_not_found(listing.error())) return entries;
    return std::unexpected("could not read the queue directory: " + listing.error().text);
  }
  std::string content;  // one buffer for every file: each entry copies what it keeps
  while (const auto item = listing->next()) {
    if (!has_entry_extension(item->name)) continue;
    // Whatever cannot be read or decoded is passed over without a word: it is no entry.
    if (!read_whole_file_into(listing->directory_fd(), item->name.data(), item->regular_file,
                              content)) {
      continue;
    }
    auto entry = decode_queue_entry(content);
    if (!entry) continue;
    entries.push_back(std::move(*entry));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const QueueEntry& a, const QueueEntry& b) { return a.key < b.key; });
  if (kind) {
    std::erase_if(entries, [&](const QueueEntry& entry) { return entry.kind != *kind; });
  }
  return entries;
}

std::expected<std::string, std::string> respond_entry_list(
    std::expected<std::vector<QueueEntry>, std::string> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  std::string text;
  text.reserve(128);
  text.push_back('[');
  for (std::size_t i = 0; i < outcome->size(); ++i) {
    if (i > 0) text.push_back(',');
    encode_queue_entry((*outcome)[i], text);
  }
  text.push_back(']');
  return text;
}

}  // namespace vorlan::queue
