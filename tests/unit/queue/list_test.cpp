// queue_list reads the entry files in the order of their names and sorts only when the stored keys
// say otherwise. Listed against the plain reading (each file read whole and decoded in listing
// order, then a stable sort by key, then the kind filter), both must give the same entries in the
// same order.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "queue/entry_codec.h"
#include "queue/entry_file.h"
#include "queue/queue.h"
#include "temp_dir.h"

namespace vorlan::queue {
namespace {

namespace fs = std::filesystem;
using test_support::write_file;

std::vector<QueueEntry> list_one_at_a_time(const fs::path& dir,
                                           const std::optional<std::string>& kind) {
  std::vector<QueueEntry> entries;
  DIR* listing = ::opendir(dir.c_str());
  while (const dirent* item = ::readdir(listing)) {
    const std::string_view name = item->d_name;
    if (name == "." || name == ".." || !has_entry_extension(name)) continue;
    auto content = read_whole_file(::dirfd(listing), item->d_name);
    if (!content) continue;
    if (auto entry = decode_queue_entry(*content)) entries.push_back(std::move(*entry));
  }
  ::closedir(listing);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const QueueEntry& a, const QueueEntry& b) { return a.key < b.key; });
  if (kind) std::erase_if(entries, [&](const QueueEntry& e) { return e.kind != *kind; });
  return entries;
}

// One line per entry, for a readable difference; the payload by its size and first byte.
std::string summary(const std::vector<QueueEntry>& entries) {
  std::string text;
  for (const QueueEntry& e : entries) {
    text += e.key + " | " + e.kind + " | " + std::to_string(e.payload.size()) + " " +
            (e.payload.empty() ? "-" : std::to_string(e.payload[0])) + "\n";
  }
  return text;
}

std::string encode(const QueueEntry& entry) {
  std::string text;
  encode_queue_entry(entry, text);
  return text;
}

class LargeQueueList : public ::testing::Test {
 protected:
  fs::path dir() const { return temp_.path() / "offline-queue"; }

  // Some hundreds of entry files in every shape that the listing takes or passes over.
  void SetUp() override {
    fs::create_directories(dir());
    std::mt19937 random(11);
    const std::string kinds[] = {"note", "photo", "Note", ""};
    auto entry = [&](std::string key) {
      QueueEntry e{std::move(key), kinds[random() % 4], std::vector<std::uint8_t>(random() % 300)};
      for (auto& byte : e.payload) byte = static_cast<std::uint8_t>(random());
      return e;
    };
    auto put = [&](const std::string& name, const std::string& text) {
      write_file(dir() / name, text);
    };
    for (int i = 0; i < 400; ++i) {
      std::string key = "k" + std::to_string(random() % 100000);
      switch (i % 20) {
        case 0:  // a stored key other than the name's, sorted by the stored one
          put(key + ".entry", encode(entry("z" + std::to_string(i))));
          break;
        case 1:  // a stored key that files of other names hold as well
          put(key + ".entry", encode(entry("same")));
          break;
        case 2:
          put(key + ".entry", "");
          break;
        case 3:
          put(key + ".entry", encode(entry(key)).substr(0, 20 + random() % 40));
          break;
        case 4:
          put(key + ".entry", encode(entry(key)) + "x");
          break;
        case 5: {  // the array form, with blanks
          const QueueEntry e = entry(key);
          std::string text = encode(e);
          const std::string payload = text.substr(text.find('['), text.size() - 1 - text.find('['));
          put(key + ".entry", " [\"" + e.key + "\" ,\n\"" + e.kind + "\", " + payload + "]\n");
          break;
        }
        case 6:
          put(key + ".entry.partial", encode(entry(key)));
          break;
        default:
          put(key + ".entry", encode(entry(key)));
      }
    }
    // Entries larger than the first read takes: one whole, one cut short.
    for (const char* key : {"big", "big-cut"}) {
      QueueEntry e{key, "note", std::vector<std::uint8_t>(600 * 1024, 200)};
      std::string text = encode(e);
      if (std::string_view(key) == "big-cut") text.pop_back();
      put(std::string(key) + ".entry", text);
    }
    fs::create_directory(dir() / "dir.entry");
    ASSERT_EQ(::mkfifo((dir() / "pipe.entry").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir() / "zero.entry");
    fs::create_symlink("big.entry", dir() / "link-to-big.entry");
    fs::create_symlink("nowhere", dir() / "dangling.entry");
  }

  test_support::TempDir temp_;
};

TEST_F(LargeQueueList, GivesWhatReadingOneFileAtATimeGives) {
  for (const std::optional<std::string>& kind :
       {std::optional<std::string>(), std::optional<std::string>("note"),
        std::optional<std::string>("")}) {
    const auto listed = queue_list(temp_.path(), kind);
    ASSERT_TRUE(listed) << listed.error();
    const auto expected = list_one_at_a_time(dir(), kind);
    ASSERT_GT(expected.size(), kind ? 50u : 250u);
    EXPECT_EQ(summary(*listed), summary(expected)) << "kind " << kind.value_or("(none)");
    EXPECT_TRUE(*listed == expected) << "kind " << kind.value_or("(none)");
  }
}

}  // namespace
}  // namespace vorlan::queue
