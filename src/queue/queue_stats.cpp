#include <cerrno>

#include "json/writer.h"
#include "queue/queue.h"
#include "queue/queue_listing.h"

namespace vorlan::queue {

std::expected<QueueStats, std::string> queue_stats(const AppDataDirectory& app_data) {
  auto directory = queue_directory(app_data);
  if (!directory) return std::unexpected(std::move(directory.error()));
  QueueStats stats;
  auto listing = QueueListing::open(*directory);
  if (!listing) {
    if (is_not_found(listing.error())) return stats;
    return std::unexpected("could not read the queue directory: " + listing.error().text);
  }
  while (const auto item = listing->next()) {
    if (!has_entry_extension(item->name)) continue;
    // The listing itself carries no sizes here; an item that vanished since it was listed is no
    // longer there to count, and one whose size cannot be read counts with none.
    const auto size = listing->item_size(item->name.data());
    if (!size && size.error().code == ENOENT) continue;
    stats.entries += 1;
    stats.bytes_used += size.value_or(0);
  }
  return stats;
}

std::string queue_stats_json(const QueueStats& stats) {
  std::string text;
  text.reserve(128);
  text.append(R"({"entries":)");
  json::append_u64(text, stats.entries);
  text.append(R"(,"bytes_used":)");
  json::append_u64(text, stats.bytes_used);
  text.push_back('}');
  return text;
}

}  // namespace vorlan::queue
