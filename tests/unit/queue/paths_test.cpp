/*
 * Covers the naming rules of the queue's files: how a key becomes an entry's path, how the queue
 * directory follows from the application data directory, and which file names count as entries.
 * Refusals are compared by their exact text, so a reworded message fails here too. The larger
 * checks are tables walked by one loop.
 */
#include <gtest/gtest.h>

#include <string>

#include "queue/queue_paths.h"

namespace vorlan::queue {
namespace {

constexpr const char* kLength = "a queue key must be between 1 and 200 characters";
constexpr const char* kCharacters =
    "a queue key may contain only letters, digits, dash, underscore and dot";
constexpr const char* kRelative = "a queue key may not be a relative path";

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(QueueEntryPath, KeyRulesInOrder) {
  struct Case {
    std::string key;
    std::string result;  // the file name, or the message
  };
  // A key that breaks several rules gets the message of the first one, in the order length,
  // characters, relative path: "../x" begins with two dots but is refused for its slash. Two
  // leading dots are refused, as in "..x", while ".x" and "x..y" pass.
  const Case cases[] = {
      {"", kLength},
      {std::string(200, 'a'), std::string(200, 'a') + ".entry"},
      {std::string(201, 'a'), kLength},
      {repeat("\xC3\xA9", 100), kCharacters},  // 200 bytes: the length holds, the characters not
      {repeat("\xC3\xA9", 101), kLength},      // 202 bytes: the length comes first
      {"a b", kCharacters},
      {"a/b", kCharacters},
      {"a\\b", kCharacters},
      {"c:x", kCharacters},
      {"a\tb", kCharacters},
      {std::string("a\0b", 3), kCharacters},
      {"caf\xC3\xA9", kCharacters},
      {"../x", kCharacters},
      {".", kRelative},
      {"..", kRelative},
      {"...", kRelative},
      {"..x", kRelative},
      {".x", ".x.entry"},
      {"x.", "x..entry"},
      {"x..y", "x..y.entry"},
      {"x.entry", "x.entry.entry"},
      {"Az09-_.", "Az09-_..entry"},
      {"CON", "CON.entry"},
  };
  const std::filesystem::path directory = "/data/app/offline-queue";
  for (const Case& c : cases) {
    const auto path = queue_entry_path(directory, c.key);
    const std::string got = path ? path->filename().string() : path.error();
    EXPECT_EQ(got, c.result) << testing::PrintToString(c.key);
    if (path) {
      EXPECT_EQ(path->parent_path(), directory);
    }
  }
}

TEST(QueueEntryPath, KeyCharactersAreExactlyTheSixtyFive) {
  int allowed = 0;
  // NUL is left out here and has its own row above. The leading "k" keeps the dot from being
  // refused as a relative path, so each byte is judged as a character.
  for (int c = 1; c < 256; ++c) {
    const std::string key = "k" + std::string(1, static_cast<char>(c));
    if (queue_entry_path("/q", key)) {
      ++allowed;
      EXPECT_NE(QUEUE_KEY_CHARACTERS.find(static_cast<char>(c)), std::string_view::npos) << c;
    }
  }
  // 52 letters, 10 digits and 3 signs make 65. With every accepted byte found in the constant,
  // equal counts mean that the two sets match and the constant repeats nothing.
  EXPECT_EQ(allowed, 65);
  EXPECT_EQ(QUEUE_KEY_CHARACTERS.size(), 65u);
}

TEST(QueueDirectory, JoinsOfflineQueueOrExplainsWhyNot) {
  EXPECT_EQ(queue_directory(std::filesystem::path("/home/u/.local/share/app")).value(),
            "/home/u/.local/share/app/offline-queue");
  EXPECT_EQ(queue_directory(std::filesystem::path("/data/")).value(), "/data/offline-queue");
  const AppDataDirectory missing = std::unexpected(std::string("unknown path"));
  EXPECT_EQ(queue_directory(missing).error(),
            "this platform has no application data directory: unknown path");
  EXPECT_EQ(queue_location(missing).error(),
            "this platform has no application data directory: unknown path");
}

TEST(QueueDirectory, LocationReplacesBytesThatAreNotUtf8) {
  EXPECT_EQ(queue_location(std::filesystem::path("/data/caf\xC3\xA9")).value(),
            "/data/caf\xC3\xA9/offline-queue");
  // 0xFF cannot occur in UTF-8, so it becomes U+FFFD, the bytes EF BF BD; the valid C3 A9 above
  // stays.
  EXPECT_EQ(queue_location(std::filesystem::path("/data/x\xFFy")).value(),
            "/data/x\xEF\xBF\xBDy/offline-queue");
}

TEST(EntryFileNames, ExtensionRule) {
  struct Case {
    const char* name;
    bool entry;
  };
  // The name must end in exactly ".entry", case included, with something before it: "..entry" has
  // a dot there, ".entry" nothing.
  const Case cases[] = {
      {"a.entry", true},
      {"a.b.entry", true},
      {"..entry", true},
      {"x..entry", true},
      {"has space.entry", true},
      {".entry", false},
      {"entry", false},
      {"a.entry.partial", false},
      {"a.entry.bak", false},
      {"a.entryx", false},
      {"A.ENTRY", false},
      {"a.Entry", false},
      {"a.", false},
      {"..", false},
      {".", false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_entry_extension(c.name), c.entry) << c.name;
  EXPECT_EQ(partial_entry_path("/q/k.entry"), "/q/k.entry.partial");
}

}  // namespace
}  // namespace vorlan::queue
