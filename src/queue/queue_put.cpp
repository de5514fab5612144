/*
 * Checks, encodes and stores one entry. Payload size and kind are checked before anything touches
 * the disk; then the directory is made, the key becomes a path, and the encoded text goes to
 * write_entry_file with both the partial and the final path. Each failure returns at once with its
 * own message, so the first rule broken is the one reported.
 */
#include <fcntl.h>

#include "json/utf8.h"
#include "queue/entry_codec.h"
#include "queue/entry_file.h"
#include "queue/queue.h"

namespace vorlan::queue {

std::expected<void, std::string> queue_put(const AppDataDirectory& app_data, std::string key,
                                           std::string kind, std::vector<std::uint8_t> payload) {
  auto directory = queue_directory(app_data);
  if (!directory) return std::unexpected(std::move(directory.error()));
  if (payload.size() > QUEUE_MAX_PAYLOAD_BYTES) {
    return std::unexpected("a queue entry may hold at most " +
                           std::to_string(QUEUE_MAX_PAYLOAD_BYTES / (1024 * 1024)) + " MB");
  }
  // The kind is measured in Unicode scalar values, not bytes: "é" as one code point counts 1
  // though it takes two bytes.
  const std::size_t kind_chars = json::count_scalar_values(kind);
  if (kind_chars < 1 || kind_chars > QUEUE_MAX_KIND_CHARS) {
    return std::unexpected("a queue entry kind must be between 1 and " +
                           std::to_string(QUEUE_MAX_KIND_CHARS) + " characters");
  }
  if (auto created = make_directories(*directory); !created) {
    return std::unexpected("could not create the queue directory: " + created.error().text);
  }
  // The key is checked only now, so a put refused for its key still leaves the directory made.
  auto entry_path = queue_entry_path(*directory, key);
  if (!entry_path) return std::unexpected(std::move(entry_path.error()));

  // The key is moved from here on, so entry_path has to be built before this line.
  const QueueEntry entry{std::move(key), std::move(kind), std::move(payload)};
  std::string text;
  text.reserve(128);
  encode_queue_entry(entry, text);

  auto written = write_entry_file(*directory, partial_entry_path(*entry_path), *entry_path, text);
  if (!written) {
    // The step tells whether the write itself failed; any other step is reported as a failed
    // commit.
    const char* action = written.error().step == WriteStep::write
                             ? "could not write the queue entry: "
                             : "could not commit the queue entry: ";
    return std::unexpected(action + written.error().error.text);
  }
  return {};
}

}  // namespace vorlan::queue
