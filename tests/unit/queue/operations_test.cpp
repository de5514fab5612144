/*
 * Runs the queue operations against real files in a temporary directory and compares stored bytes,
 * JSON replies and error texts exactly. The fixture names an application directory that does not
 * exist at first, so tests can tell which calls create the queue directory and which leave the
 * disk alone. Many tests place files, links, pipes or directories there by hand, to reach states
 * that a put would not produce. Calls that could hang, or that need changed process limits, run in
 * a child process that reports through its exit code.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "queue/queue.h"
#include "support/system_call_answer.h"
#include "temp_dir.h"

namespace vorlan::queue {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// Ends with the error text held by no_app_data_, which the operations append to their own prefix.
constexpr const char* kNoAppData = "this platform has no application data directory: unknown path";
constexpr const char* kBadCharacters =
    "a queue key may contain only letters, digits, dash, underscore and dot";

// A queue under a fresh application data directory that does not exist yet.
class QueueTest : public ::testing::Test {
 protected:
  AppDataDirectory app() const { return temp_.path() / "app"; }
  fs::path dir() const { return temp_.path() / "app" / "offline-queue"; }
  fs::path file(const std::string& name) const { return dir() / name; }
  // For tests that place files by hand before a put has made the directory.
  void make_dir() const { fs::create_directories(dir()); }

  void put(const std::string& key, const std::string& kind, std::vector<std::uint8_t> payload) {
    // A failed ASSERT leaves only this helper; the calling test goes on and is still marked as
    // failed.
    ASSERT_TRUE(queue_put(app(), key, kind, std::move(payload)));
  }
  // Turns the three outcomes of a get into one comparable string: the entry's JSON, "null" when
  // there is no entry, or "rejected: " with the error.
  std::string get_json(const std::string& key) const {
    auto got = queue_get(app(), key);
    return got ? entry_reply_json(*got) : "rejected: " + got.error();
  }
  // The listed keys, each followed by a blank.
  std::string list_keys(std::optional<std::string> kind = std::nullopt) const {
    const auto entries = queue_list(app(), std::move(kind));
    if (!entries) return "rejected: " + entries.error();
    std::string keys;
    for (const QueueEntry& entry : *entries) keys += entry.key + " ";
    return keys;
  }
  std::string list_json(std::optional<std::string> kind = std::nullopt) const {
    // The error of a failed listing passes through respond_entry_list, so it can be read from the
    // answer here.
    auto answer = respond_entry_list(queue_list(app(), std::move(kind)));
    return answer ? *answer : "rejected: " + answer.error();
  }

  test_support::TempDir temp_;
  // Stands for a platform without a data directory: it holds an error text in place of a path.
  const AppDataDirectory no_app_data_ = std::unexpected(std::string("unknown path"));
};

// --- queue_put ---

TEST_F(QueueTest, PutWritesTheCompactEntryAndNothingElse) {
  put("k", "note", {1, 2, 250});
  EXPECT_EQ(read_file(file("k.entry")), R"({"key":"k","kind":"note","payload":[1,2,250]})");
  // A count of one shows that no partial file stayed beside the entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
  EXPECT_EQ(get_json("k"), R"({"key":"k","kind":"note","payload":[1,2,250]})");
}

TEST_F(QueueTest, PutReplacesTheEntryWhole) {
  // The first entry is much longer than the second, so remains of the old text would show up in
  // the reply.
  put("k", "first", std::vector<std::uint8_t>(1000, 7));
  put("k", "second", {});
  EXPECT_EQ(get_json("k"), R"({"key":"k","kind":"second","payload":[]})");
  EXPECT_FALSE(fs::exists(file("k.entry.partial")));
}

TEST_F(QueueTest, PutLimitsThePayload) {
  put("max", "big", std::vector<std::uint8_t>(QUEUE_MAX_PAYLOAD_BYTES, 255));
  // Each 255 takes three digits and a comma, except that the last has no comma. The text before
  // the numbers is 37 bytes for this key and kind, so less that one comma it is 36, and the
  // closing "]}" adds 2.
  EXPECT_EQ(fs::file_size(file("max.entry")), 36 + 4 * QUEUE_MAX_PAYLOAD_BYTES + 2);
  auto refused =
      queue_put(app(), "over", "big", std::vector<std::uint8_t>(QUEUE_MAX_PAYLOAD_BYTES + 1));
  EXPECT_EQ(refused.error(), "a queue entry may hold at most 40 MB");
  EXPECT_FALSE(fs::exists(file("over.entry")));
}

TEST_F(QueueTest, PutLimitsTheKindInCharacters) {
  const std::string kind_message = "a queue entry kind must be between 1 and 64 characters";
  std::string wide_kind;
  // A limit counted in bytes would refuse this kind, and one counted in characters takes it. One
  // more character, as in case "e", goes over.
  for (int i = 0; i < 64; ++i) wide_kind += "\xF0\x9F\x98\x80";  // 256 bytes, 64 characters
  EXPECT_TRUE(queue_put(app(), "a", "n", {}));
  EXPECT_TRUE(queue_put(app(), "b", wide_kind, {}));
  EXPECT_EQ(queue_put(app(), "c", "", {}).error(), kind_message);
  EXPECT_EQ(queue_put(app(), "d", std::string(65, 'n'), {}).error(), kind_message);
  EXPECT_EQ(queue_put(app(), "e", wide_kind + "x", {}).error(), kind_message);
}

TEST_F(QueueTest, PutReportsTheEarliestBrokenRule) {
  // Each call below mends the rule that the previous one reported, which brings out the order of
  // the checks: data directory, payload size, kind, creation of the queue directory, and last the
  // key.
  const std::vector<std::uint8_t> too_big(QUEUE_MAX_PAYLOAD_BYTES + 1);
  EXPECT_EQ(queue_put(no_app_data_, "", "", too_big).error(), kNoAppData);
  EXPECT_EQ(queue_put(app(), "a/b", "", too_big).error(), "a queue entry may hold at most 40 MB");
  EXPECT_EQ(queue_put(app(), "a/b", "", {}).error(),
            "a queue entry kind must be between 1 and 64 characters");
  EXPECT_FALSE(fs::exists(dir())) << "nothing is created before the kind and size checks pass";
  EXPECT_EQ(queue_put(app(), "a/b", "note", {}).error(), kBadCharacters);
  EXPECT_TRUE(fs::is_directory(dir())) << "a refused key still leaves the directory made";
  EXPECT_TRUE(fs::is_empty(dir()));
}

TEST_F(QueueTest, PutReportsAFailedDirectoryCreation) {
  // A plain file in place of a parent folder makes the creation fail, whatever rights the test
  // runs with.
  write_file(temp_.path() / "app", "a file where the application data directory should be");
  EXPECT_EQ(queue_put(app(), "k", "note", {}).error(),
            "could not create the queue directory: Not a directory (os error 20)");
}

TEST_F(QueueTest, PutReportsAFailedOpenAndKeepsTheOldEntry) {
  put("k", "old", {1});
  // A directory at the partial name cannot be replaced by a file, so the put fails before its
  // rename and the old entry stays.
  fs::create_directory(file("k.entry.partial"));
  EXPECT_EQ(queue_put(app(), "k", "new", {2}).error(),
            "could not write the queue entry: Is a directory (os error 21)");
  EXPECT_EQ(get_json("k"), R"({"key":"k","kind":"old","payload":[1]})");
}

// Whatever stands at the partial file's name is replaced, never opened: a pipe would hold the put
// for ever, and a link would send the entry's text elsewhere and become the entry itself. The puts
// run in a child under an alarm, so that a hang fails the test instead of holding it.
TEST_F(QueueTest, PutReplacesWhateverStandsAtThePartialName) {
  // The pipes and links need the queue directory to exist before the first put.
  make_dir();
  const fs::path outside = temp_.path() / "outside";
  write_file(outside, "not the queue's");
  ASSERT_EQ(mkfifo(file("pipe.entry.partial").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((temp_.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink(temp_.path() / "fifo", file("piped.entry.partial"));
  fs::create_symlink(outside, file("linked.entry.partial"));
  fs::create_symlink(temp_.path() / "absent", file("dangling.entry.partial"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The default action of SIGALRM ends the process, so a hang reaches the parent as a death by
    // signal.
    alarm(10);
    bool ok = true;
    for (const char* key : {"pipe", "piped", "linked", "dangling"}) {
      // The put stands before "&& ok" so that it runs for the remaining keys even after one has
      // failed.
      ok = queue_put(app(), key, "n", {1}).has_value() && ok;
    }
    // _exit skips destructors and exit handlers, so the child does not tear down its copy of the
    // fixture, which names the same directory as the parent's.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "a put hung or crashed (signal " << WTERMSIG(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a put failed";
  for (const std::string key : {"pipe", "piped", "linked", "dangling"}) {
    // symlink_status looks at the name itself. Plain status would follow a link and accept one
    // that leads to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file(key + ".entry")))) << key;
    EXPECT_EQ(get_json(key), R"({"key":")" + key + R"(","kind":"n","payload":[1]})");
    // Asked without following links, because a leftover dangling link would otherwise count as
    // absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file(key + ".entry.partial")))) << key;
  }
  // The link's target keeps its text, and the target that was absent is still absent, so no put
  // wrote through a link.
  EXPECT_EQ(read_file(outside), "not the queue's");
  EXPECT_FALSE(fs::exists(temp_.path() / "absent"));
}

TEST_F(QueueTest, PutReportsAFailedRenameAndLeavesThePartialFile) {
  // A file cannot be renamed onto a directory, so the put gets as far as a complete partial file
  // and fails at the last step.
  fs::create_directories(file("k.entry") / "inside");
  EXPECT_EQ(queue_put(app(), "k", "new", {2}).error(),
            "could not commit the queue entry: Is a directory (os error 21)");
  EXPECT_EQ(read_file(file("k.entry.partial")), R"({"key":"k","kind":"new","payload":[2]})");
  // With the obstacle gone, the next put must cope with the partial file left by the failed one,
  // and leave none itself.
  fs::remove_all(file("k.entry"));
  put("k", "newer", {3});
  EXPECT_FALSE(fs::exists(file("k.entry.partial")));
  EXPECT_EQ(get_json("k"), R"({"key":"k","kind":"newer","payload":[3]})");
}

TEST_F(QueueTest, PutReportsAFailedWrite) {
  // A child process whose file size limit is smaller than the entry: the write fails with EFBIG.
  make_dir();
  // The size limit applies to the whole process and a lowered hard limit cannot be raised again
  // without privilege, so only the child takes it on.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. Once it is ignored,
    // the write returns EFBIG for the put to report.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    // 5000 payload bytes of value 1 become 9999 characters of digits and commas, well above the
    // limit of 1000 bytes.
    auto put = queue_put(app(), "k", "note", std::vector<std::uint8_t>(5000, 1));
    _exit(!put && put.error() == "could not write the queue entry: File too large (os error 27)"
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(file("k.entry")));
}

// A write that the system takes nothing of fails the put instead of being asked again for ever.
// In a child process, which a watchdog ends if it spins.
TEST_F(QueueTest, PutReportsAWriteThatTakesNothing) {
  // In this style the child starts the test program afresh and runs this test up to the statement
  // below, instead of going on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  make_dir();
  // Exit code 0 means that the put failed as wanted, 1 that it succeeded, and 2 that the write
  // behaviour could not be set up. A spinning put dies by the alarm's signal, which ExitedWithCode
  // does not accept. The message is matched against what the child printed to standard error.
  EXPECT_EXIT(
      {
        // The partial entry file gets the lowest free descriptor.
        const int next = ::dup(0);
        ::close(next);
        if (!testing_support::make_writes_on_take_nothing(next)) std::_Exit(2);
        ::alarm(10);
        auto put = queue_put(app(), "k", "note", {1, 2, 3});
        std::fprintf(stderr, "%s\n", put ? "written" : put.error().c_str());
        std::_Exit(put ? 1 : 0);
      },
      ::testing::ExitedWithCode(0),
      "could not write the queue entry: failed to write whole buffer");
  EXPECT_FALSE(fs::exists(file("k.entry")));
}

// --- queue_get ---

TEST_F(QueueTest, GetAnswersNullWithoutCreatingTheDirectory) {
  EXPECT_EQ(get_json("never"), "null");
  EXPECT_FALSE(fs::exists(dir()));
  put("k", "note", {});
  // From here on the directory exists, so the second "null" comes from a missing file and not from
  // a missing directory.
  ASSERT_TRUE(queue_remove(app(), "k"));
  EXPECT_EQ(get_json("k"), "null");
}

TEST_F(QueueTest, GetAppliesTheKeyRulesAfterTheDirectory) {
  // The empty key is also invalid, yet the missing data directory is what gets reported.
  EXPECT_EQ(queue_get(no_app_data_, "").error(), kNoAppData);
  EXPECT_EQ(queue_get(app(), "").error(), "a queue key must be between 1 and 200 characters");
  EXPECT_EQ(queue_get(app(), std::string(201, 'a')).error(),
            "a queue key must be between 1 and 200 characters");
  make_dir();
  // A valid entry one level above the queue directory: if "../x" were joined to the path, the get
  // would find it.
  write_file(temp_.path() / "app" / "x.entry", R"({"key":"x","kind":"n","payload":[]})");
  EXPECT_EQ(queue_get(app(), "../x").error(), kBadCharacters);
  EXPECT_EQ(queue_get(app(), "a\\b").error(), kBadCharacters);
}

TEST_F(QueueTest, GetAnswersNullForFilesThatHoldNoEntry) {
  make_dir();
  // A complete entry under the partial name still does not count as stored.
  write_file(file("only.entry.partial"), R"({"key":"only","kind":"n","payload":[]})");
  EXPECT_EQ(get_json("only"), "null");
  // In order: an empty file, blanks only, a byte order mark before the entry, an entry cut short,
  // and text after a complete entry.
  const std::string damaged[] = {
      "", "  \n", "\xEF\xBB\xBF{\"key\":\"k\",\"kind\":\"n\",\"payload\":[]}",
      R"({"key":"k","kind":"n","payl)", R"({"key":"k","kind":"n","payload":[]} x)"};
  for (const std::string& content : damaged) {
    write_file(file("k.entry"), content);
    EXPECT_EQ(get_json("k"), "null") << content;
    EXPECT_EQ(read_file(file("k.entry")), content) << "the file is left untouched";
  }
}

TEST_F(QueueTest, GetAnswersTheStoredRecordInTheWrittenForm) {
  make_dir();
  // The reply carries the key stored in the file, "z", and not the "a" that was asked for.
  write_file(file("a.entry"), R"({"key":"z","kind":"n","payload":[]})");
  EXPECT_EQ(get_json("a"), R"({"key":"z","kind":"n","payload":[]})");
  // The array form, the blanks and the escape are gone from the reply, because the entry is
  // decoded and written again in the compact form. In the next case the unknown member is dropped
  // and the order restored in the same way.
  write_file(file("b.entry"), " [ \"b\" , \"\\u006eote\" , [ 1 ] ]\n");
  EXPECT_EQ(get_json("b"), R"({"key":"b","kind":"note","payload":[1]})");
  write_file(file("c.entry"), R"({"extra":[1],"payload":[],"kind":"","key":"c"})");
  EXPECT_EQ(get_json("c"), R"({"key":"c","kind":"","payload":[]})");
  put("d", "new", {9});
  write_file(file("d.entry.partial"), "half");
  EXPECT_EQ(get_json("d"), R"({"key":"d","kind":"new","payload":[9]})");
}

TEST_F(QueueTest, GetReportsAnEntryThatCannotBeRead) {
  // Content that does not decode gives "null", but a file that cannot be read at all gives an
  // error.
  fs::create_directories(file("k.entry"));
  EXPECT_EQ(queue_get(app(), "k").error(),
            "could not read the queue entry: Is a directory (os error 21)");
}

// Items that are no stored file: a pipe that no one writes to and a link to an endless device.
// Reading either must neither hang nor run away, so the reads run in a child under an alarm.
TEST_F(QueueTest, GetAndListPassOverPipesAndDevices) {
  // A readable entry beside the two odd items shows that the listing goes on past them.
  put("good", "n", {7});
  ASSERT_EQ(mkfifo(file("pipe.entry").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", file("zero.entry"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(10);
    // A get names one item and so reports that it is unreadable, while a list leaves the same item
    // out without an error.
    const bool ok = queue_get(app(), "pipe").error() ==
                        "could not read the queue entry: Invalid argument (os error 22)" &&
                    queue_get(app(), "zero").error() ==
                        "could not read the queue entry: Invalid argument (os error 22)" &&
                    list_json() == R"([{"key":"good","kind":"n","payload":[7]}])";
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the reads hung or crashed (signal " << WTERMSIG(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a pipe or device was not passed over with its message";
}

// --- queue_list ---

TEST_F(QueueTest, ListOfNoQueueIsEmptyAndCreatesNothing) {
  // A missing directory and an empty one give the same answer.
  EXPECT_EQ(list_json(), "[]");
  EXPECT_FALSE(fs::exists(dir()));
  make_dir();
  EXPECT_EQ(list_json(), "[]");
  EXPECT_EQ(respond_entry_list(queue_list(no_app_data_, std::nullopt)).error(), kNoAppData);
}

TEST_F(QueueTest, ListSortsByKeyBytes) {
  // The order is by byte value: B is 0x42, _ is 0x5F and a is 0x61. Among the longer keys "-"
  // (0x2D) comes before "." (0x2E), and "a" precedes them as their prefix.
  for (const char* key : {"b", "a.1", "B2", "a", "_x", "a-1"}) put(key, "n", {});
  EXPECT_EQ(list_keys(), "B2 _x a a-1 a.1 b ");
}

TEST_F(QueueTest, ListAnswerIsOneCompactArray) {
  put("a", "n", {1});
  EXPECT_EQ(list_json(), R"([{"key":"a","kind":"n","payload":[1]}])");
  put("b", "m", {});
  EXPECT_EQ(list_json(),
            R"([{"key":"a","kind":"n","payload":[1]},{"key":"b","kind":"m","payload":[]}])");
}

TEST_F(QueueTest, ListTakesOnlyReadableEntryFiles) {
  put("good", "n", {});
  write_file(file("empty.entry"), "");
  // Valid JSON, but not an entry: the array form needs a string key and kind first.
  write_file(file("junk.entry"), "[1,2,3]");
  fs::create_directory(file("dir.entry"));
  write_file(file("part.entry.partial"), R"({"key":"part","kind":"n","payload":[]})");
  // A name that is nothing but the extension is not an entry file, whereas "..entry" below has a
  // dot before the extension and is taken. The extension must be in lower case.
  write_file(file(".entry"), R"({"key":"dot","kind":"n","payload":[]})");
  write_file(file("up.ENTRY"), R"({"key":"up","kind":"n","payload":[]})");
  write_file(file("mixed.Entry"), R"({"key":"mixed","kind":"n","payload":[]})");
  write_file(file("x..entry"), R"({"key":"x.","kind":"n","payload":[]})");
  write_file(file("..entry"), R"({"key":"dots","kind":"n","payload":[]})");
  // Sorted by its stored key, this one comes last although its file name would put it among the
  // first.
  write_file(file("a.entry"), R"({"key":"z","kind":"n","payload":[]})");
  EXPECT_EQ(list_keys(), "dots good x. z ");
}

TEST_F(QueueTest, ListKeepsEntriesOfEqualKeys) {
  make_dir();
  write_file(file("one.entry"), R"({"key":"k","kind":"1","payload":[]})");
  write_file(file("two.entry"), R"({"key":"k","kind":"2","payload":[]})");
  write_file(file("a.entry"), R"({"key":"a","kind":"0","payload":[]})");
  const auto entries = queue_list(app(), std::nullopt).value();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].key, "a");
  EXPECT_EQ(entries[1].key, "k");
  EXPECT_EQ(entries[2].key, "k");
  // The test fixes no order between the two; differing kinds show that both files were listed and
  // neither was listed twice.
  EXPECT_NE(entries[1].kind, entries[2].kind);
}

TEST_F(QueueTest, ListFiltersByExactKind) {
  put("c", "note", {});
  put("a", "note", {});
  put("b", "Note", {});
  make_dir();
  // The kind has a trailing blank and so must not match "note".
  write_file(file("d.entry"), R"({"key":"d","kind":"note ","payload":[]})");
  write_file(file("e.entry"), R"({"key":"e","kind":"","payload":[]})");
  EXPECT_EQ(list_keys("note"), "a c ");
  // An empty filter is still a filter and selects entries of empty kind; only nullopt lists them
  // all.
  EXPECT_EQ(list_json(""), R"([{"key":"e","kind":"","payload":[]}])");
  EXPECT_EQ(queue_list(app(), std::nullopt).value().size(), 5u);
  EXPECT_EQ(list_json("other"), "[]");
}

TEST_F(QueueTest, ListAndStatsReportADirectoryThatCannotBeListed) {
  fs::create_directories(temp_.path() / "app");
  // The relative target resolves inside the same folder, so following it never ends and the system
  // gives up with an error. Unlike a missing directory, this must not pass for an empty queue.
  fs::create_symlink("offline-queue", dir());  // a link to itself
  const std::string message =
      "could not read the queue directory: Too many levels of symbolic links (os error 40)";
  EXPECT_EQ(list_json(), "rejected: " + message);
  EXPECT_EQ(queue_stats(app()).error(), message);
}

// --- queue_stats ---

TEST_F(QueueTest, StatsOfNoQueueAreZeros) {
  EXPECT_EQ(queue_stats(app()).value(), (QueueStats{0, 0}));
  EXPECT_FALSE(fs::exists(dir()));
  make_dir();
  EXPECT_EQ(queue_stats(app()).value(), (QueueStats{0, 0}));
  EXPECT_EQ(queue_stats(no_app_data_).error(), kNoAppData);
}

TEST_F(QueueTest, StatsCountEntryNamesWithTheirListedSizes) {
  make_dir();
  // Ten bytes that are no JSON will do, since the statistics go by names and sizes alone.
  write_file(file("a.entry"), std::string(10, 'x'));
  write_file(file("b.entry"), std::string(20, 'x'));
  EXPECT_EQ(queue_stats_json(queue_stats(app()).value()), R"({"entries":2,"bytes_used":30})");

  // Near misses of the extension, in spelling, position or case, which must change neither number.
  for (const char* skipped :
       {"a.entry.partial", "a.entry.bak", "a.entryx", "entry", "A.ENTRY", "a.Entry", ".entry"}) {
    write_file(file(skipped), "ignored");
  }
  EXPECT_EQ(queue_stats(app()).value(), (QueueStats{2, 30}));

  write_file(file("a.b.entry"), "1");  // counted, though no queue_put makes it
  write_file(file("..entry"), "12");
  write_file(file("has space.entry"), "123");
  write_file(file("corrupt.entry"), "1234");  // counted without being read
  fs::create_directory(file("d.entry"));      // counted with size 0, whatever it holds
  // The content of a directory adds nothing to the sum.
  write_file(file("d.entry") / "inside.entry", std::string(1000, 'x'));
  fs::create_symlink("/nowhere/at/all", file("l.entry"));  // counted with the link's own size
  // lstat gives the size of the link itself, as stat would fail on a target that does not exist.
  struct stat link_stat;
  ASSERT_EQ(lstat(file("l.entry").c_str(), &link_stat), 0);
  // Six more names raise the count from 2 to 8. The four new files add 1 + 2 + 3 + 4 bytes to the
  // earlier 30, which makes 40 before the link's size.
  EXPECT_EQ(queue_stats(app()).value(),
            (QueueStats{8, 40 + static_cast<std::uint64_t>(link_stat.st_size)}));
}

TEST_F(QueueTest, StatsAddTheFullSizeOfLargeFiles) {
  make_dir();
  // 5 * 2^30 is 5368709120, more than 32 bits can hold, so a narrower sum would come out wrong.
  // The ull suffix keeps the shift itself from overflowing an int.
  const std::uint64_t five_gib = 5ull << 30;
  write_file(file("big.entry"), "");
  fs::resize_file(file("big.entry"), five_gib);  // sparse: takes no disk space
  EXPECT_EQ(queue_stats_json(queue_stats(app()).value()),
            R"({"entries":1,"bytes_used":5368709120})");
}

TEST(QueueStatsJson, WritesBothMembersInOrder) {
  // The largest 64-bit value must be written digit for digit, with no sign and no rounding through
  // a floating-point number.
  EXPECT_EQ(queue_stats_json({18446744073709551615u, 0}),
            R"({"entries":18446744073709551615,"bytes_used":0})");
}

// --- queue_remove ---

TEST_F(QueueTest, RemoveIsIdempotentAndCreatesNothing) {
  EXPECT_TRUE(queue_remove(app(), "never"));
  EXPECT_FALSE(fs::exists(dir()));
  put("k", "n", {});
  EXPECT_TRUE(queue_remove(app(), "k"));
  // Removing an entry that is already gone succeeds, so a caller may repeat a remove.
  EXPECT_TRUE(queue_remove(app(), "k"));
  EXPECT_FALSE(fs::exists(file("k.entry")));
  EXPECT_TRUE(fs::is_directory(dir())) << "the directory stays after its last entry";
}

TEST_F(QueueTest, RemoveChecksTheDirectoryThenTheKey) {
  // This key is invalid too, but the missing data directory is reported first.
  EXPECT_EQ(queue_remove(no_app_data_, "a/b").error(), kNoAppData);
  put("k", "n", {});
  // Dots are permitted characters, so ".." passes the character rule and needs a rule of its own.
  EXPECT_EQ(queue_remove(app(), "..").error(), "a queue key may not be a relative path");
  EXPECT_EQ(queue_remove(app(), "k/").error(), kBadCharacters);
  EXPECT_TRUE(fs::exists(file("k.entry")));
}

TEST_F(QueueTest, RemoveDeletesOnlyTheEntryFile) {
  put("k", "n", {});
  put("other", "n", {});
  write_file(file("k.entry.partial"), "half");
  // On POSIX systems, deleting a file needs write permission on its directory and not on the file.
  fs::permissions(file("k.entry"), fs::perms::owner_read);  // read-only is no obstacle
  EXPECT_TRUE(queue_remove(app(), "k"));
  EXPECT_FALSE(fs::exists(file("k.entry")));
  // The partial file stays, and the checks below show that get, stats and list do not take it for
  // an entry.
  EXPECT_TRUE(fs::exists(file("k.entry.partial")));
  EXPECT_EQ(get_json("k"), "null");
  EXPECT_EQ(queue_stats(app()).value().entries, 1u);
  EXPECT_EQ(list_json(), R"([{"key":"other","kind":"n","payload":[]}])");
}

TEST_F(QueueTest, RemoveRefusesADirectoryOfTheEntrysName) {
  // The directory has something in it, so the last check can show that the remove did not delete
  // it with its contents.
  fs::create_directories(file("k.entry") / "inside");
  EXPECT_EQ(queue_remove(app(), "k").error(),
            "could not remove the queue entry: Is a directory (os error 21)");
  EXPECT_TRUE(fs::exists(file("k.entry") / "inside"));
}

// --- queue_location and long paths ---

TEST_F(QueueTest, LocationNamesTheDirectoryWithoutCreatingIt) {
  EXPECT_EQ(queue_location(app()).value(), dir().string());
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(QueueTest, LongPathsWork) {
  AppDataDirectory deep = temp_.path();
  // Four names of 100 characters, none of them created yet, so the put has to make the whole
  // chain.
  for (int i = 0; i < 4; ++i) deep = *deep / std::string(100, static_cast<char>('a' + i));
  // 200 characters is the longest key that the rules allow.
  const std::string key(200, 'k');
  ASSERT_TRUE(queue_put(deep, key, "n", {1}));
  // 207 is the rest of the entry's path: a slash, the 200 characters of the key and the 6 of
  // ".entry".
  EXPECT_GT(queue_location(deep).value().size() + 207, 600u);
  EXPECT_EQ(queue_get(deep, key).value()->payload, std::vector<std::uint8_t>{1});
  EXPECT_EQ(queue_list(deep, std::nullopt).value().size(), 1u);
  EXPECT_TRUE(queue_remove(deep, key));
  EXPECT_EQ(queue_stats(deep).value(), (QueueStats{0, 0}));
}

}  // namespace
}  // namespace vorlan::queue
