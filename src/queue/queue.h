#pragma once

// The queue commands: the durable offline queue of the hosted application, one JSON file per entry
// in the queue directory (see queue_paths.h), written through a partial file, a sync and a rename.
//
// Every operation resolves the queue directory first from the application data directory it is
// given, so that failure comes before any other. Failures are message texts meant for the hosted
// application: an input rule as the rule that was broken, a file-system failure as the failed
// action, ": " and the system's text. Nothing is cached and no lock is taken: the caller runs the
// commands one after another (the shell's main thread); other processes are arbitrated by the
// file system, since an entry file only ever changes by one rename. No file stays open after a
// call returns.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "queue/queue_entry.h"
#include "queue/queue_paths.h"

namespace vorlan::queue {

inline constexpr std::size_t QUEUE_MAX_PAYLOAD_BYTES = 40 * 1024 * 1024;
inline constexpr std::size_t QUEUE_MAX_KIND_CHARS = 64;

// Stores the entry so that it survives restarts, crashes and power loss, replacing an entry of the
// same key whole. The checks, in order: the directory; the payload size
// ("a queue entry may hold at most 40 MB"); the kind, 1 to 64 Unicode scalar values
// ("a queue entry kind must be between 1 and 64 characters"); creating the directory
// ("could not create the queue directory: <e>"); the key rules; writing and syncing the partial
// file ("could not write the queue entry: <e>"); the rename and the directory's sync
// ("could not commit the queue entry: <e>"). `key` and `kind` must be UTF-8.
std::expected<void, std::string> queue_put(const AppDataDirectory& app_data, std::string key,
                                           std::string kind, std::vector<std::uint8_t> payload);

// The entry stored under `key` in `directory`; nullopt when there is no such file (or directory)
// or when its content does not decode; "could not read the queue entry: <e>" when it exists but
// cannot be read; the key rules' messages first.
std::expected<std::optional<QueueEntry>, std::string> read_queue_entry(
    const std::filesystem::path& directory, std::string_view key);

// queue_directory, then read_queue_entry.
std::expected<std::optional<QueueEntry>, std::string> queue_get(const AppDataDirectory& app_data,
                                                                std::string_view key);

// The JSON answer of queue_get: the entry's compact JSON, or null.
std::string entry_reply_json(const std::optional<QueueEntry>& entry);

// Every readable entry file's entry, sorted by key (bytewise, stable), then only those whose kind
// equals `kind` when one is given. A missing directory is an empty queue; unreadable or undecodable
// files are passed over; "could not read the queue directory: <e>" when it cannot be listed.
std::expected<std::vector<QueueEntry>, std::string> queue_list(const AppDataDirectory& app_data,
                                                               std::optional<std::string> kind);

// The answer of queue_list, taking over its outcome: the entries as one compact JSON array, or the
// message unchanged as the rejection.
std::expected<std::string, std::string> respond_entry_list(
    std::expected<std::vector<QueueEntry>, std::string> outcome);

// Deletes the key's entry file; one that is not there counts as removed. The key rules' messages,
// or "could not remove the queue entry: <e>".
std::expected<void, std::string> queue_remove(const AppDataDirectory& app_data,
                                              std::string_view key);

struct QueueStats {
  std::uint64_t entries = 0;
  std::uint64_t bytes_used = 0;
  friend bool operator==(const QueueStats&, const QueueStats&) = default;
};

// Counts the items whose name has the extension "entry" and adds up their sizes from the listing
// (a directory counts with size 0); no file is opened. A missing directory gives zeros; "could not
// read the queue directory: <e>" when it cannot be listed.
std::expected<QueueStats, std::string> queue_stats(const AppDataDirectory& app_data);

// The JSON answer of queue_stats: {"entries":N,"bytes_used":N}.
std::string queue_stats_json(const QueueStats& stats);

}  // namespace vorlan::queue
