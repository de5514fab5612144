#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "queue/entry_codec.h"
#include "queue/entry_file.h"
#include "queue/queue.h"
#include "queue/queue_listing.h"
#include "queue/queue_paths.h"
#include "system/file_descriptor.h"

namespace vorlan::queue {
namespace {

// One item of the listing whose name has the extension "entry".
struct EntryFile {
  std::size_t name_offset;  // in EntryFiles::names, where the name ends with a NUL
  std::size_t stem_length;  // the name without ".entry": the key that the file should hold
  std::size_t listed;       // its place in the listing
  bool regular_file;
};

struct EntryFiles {
  std::string names;
  std::vector<EntryFile> files;

  const char* name(const EntryFile& file) const { return names.data() + file.name_offset; }
  std::string_view stem(const EntryFile& file) const { return {name(file), file.stem_length}; }
};

// Walks the whole listing and sorts its entry files by the keys that their names promise, so that
// the entries read from them normally come out in answer order.
EntryFiles gather_entry_files(QueueListing& listing) {
  EntryFiles found;
  while (const auto item = listing.next()) {
    if (!has_entry_extension(item->name)) continue;
    found.files.push_back({found.names.size(), item->name.size() - kEntryExtension.size(),
                           found.files.size(), item->regular_file});
    found.names.append(item->name);
    found.names.push_back('\0');
  }
  std::sort(found.files.begin(), found.files.end(), [&](const EntryFile& a, const EntryFile& b) {
    const int order = found.stem(a).compare(found.stem(b));
    return order != 0 ? order < 0 : a.listed < b.listed;
  });
  return found;
}

// Reads and decodes the entry files, and keeps the entries of the kind asked for, if one is, in the
// files' order, each with the place of its file in the listing.
//
// The files are read from the last to the first, so that each entry's payload is allocated after
// those of the entries that follow it. The caller releases the list from the front, so the memory
// released first lies furthest from the top of the heap, and the C library keeps it for the next
// call instead of handing it back to the system, which costs one page fault per 4 KiB when it is
// taken again (on a virtual machine, most of the time that a large listing takes).
std::vector<QueueEntry> read_entries(const EntryFiles& found, int dir_fd,
                                     const std::optional<std::string>& kind,
                                     std::vector<std::size_t>& listed) {
  std::vector<QueueEntry> entries;
  entries.reserve(found.files.size());
  listed.reserve(found.files.size());
  std::string content;  // one buffer for every file: each entry copies what it keeps
  for (auto file = found.files.rbegin(); file != found.files.rend(); ++file) {
    // Whatever cannot be read or decoded is passed over without a word: it is no entry.
    if (!read_whole_file_into(dir_fd, found.name(*file), file->regular_file, content)) continue;
    auto entry = decode_queue_entry(content);
    if (!entry || (kind && entry->kind != *kind)) continue;
    entries.push_back(std::move(*entry));
    listed.push_back(file->listed);
  }
  std::reverse(entries.begin(), entries.end());
  std::reverse(listed.begin(), listed.end());
  return entries;
}

// Sorts by key bytes; equal keys keep the order in which the listing gave their files. The entries
// normally arrive sorted already, which one pass tells.
void sort_by_key(std::vector<QueueEntry>& entries, const std::vector<std::size_t>& listed) {
  auto before = [&](std::size_t a, std::size_t b) {
    const int order = entries[a].key.compare(entries[b].key);
    return order != 0 ? order < 0 : listed[a] < listed[b];
  };
  bool sorted = true;
  for (std::size_t i = 1; i < entries.size() && sorted; ++i) sorted = before(i - 1, i);
  if (sorted) return;
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), before);
  std::vector<QueueEntry> in_order;
  in_order.reserve(entries.size());
  for (const std::size_t i : order) in_order.push_back(std::move(entries[i]));
  entries = std::move(in_order);
}

}  // namespace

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
  // Without a descriptor to spare no file could be opened either: every file is passed over.
  // A descriptor of the queue directory that outlives the listing, which closes its own at the end.
  const system::FileDescriptor dir(::fcntl(listing->directory_fd(), F_DUPFD_CLOEXEC, 0));
  const EntryFiles found = gather_entry_files(*listing);
  if (dir.get() < 0) return entries;
  std::vector<std::size_t> listed;
  entries = read_entries(found, dir.get(), kind, listed);
  // Filtering first gives the same answer as sorting first, and keeps less in memory.
  sort_by_key(entries, listed);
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
