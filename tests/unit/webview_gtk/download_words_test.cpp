// The words of the download display: sizes as a user reads them, the part never shown as the whole
// before it is, reasons a user can act on, and each end in one sentence.

#include "webview/gtk/download_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vorlan::webview::gtk {
namespace {

// A megabyte here is 1000 * 1000 bytes, not 1024 * 1024, so 40 * kMB must read as exactly "40 MB"
// with no tenth.
constexpr std::uint64_t kMB = 1'000'000;

// A size below 100 of its unit keeps one rounded tenth, and a tenth of zero is dropped. From 100
// on there is none: 123'456'789 gives "123 MB". Rounding can cross that border, as 99'960'000 is
// 99.96 MB and reads "100 MB". The binary gigabyte 1 << 30 is 1.07 decimal GB, hence "1.1 GB".
TEST(DownloadWords, SizesInDecimalUnits) {
  const struct {
    std::uint64_t bytes;
    std::string text;
  } cases[] = {
      {0, "0 bytes"},      {1, "1 byte"},           {999, "999 bytes"},
      {1'000, "1 kB"},     {1'500, "1.5 kB"},       {12'400'000, "12.4 MB"},
      {40 * kMB, "40 MB"}, {99'960'000, "100 MB"},  {123'456'789, "123 MB"},
      {1 << 30, "1.1 GB"}, {3'000'000'000, "3 GB"},
  };
  for (const auto& each : cases) EXPECT_EQ(size_text(each.bytes), each.text) << each.bytes;
}

// The total picks the one unit for both numbers, so 500'000 of 40 MB is "0.5", not "500 kB". The
// total is rounded to the nearest tenth while an unfinished part is rounded down: one byte short
// of 1 << 30 is 1.07 GB and reads "1 of 1.1 GB". Once the part equals the total it must take the
// total's own text, or a finished download would stay at "1 of 1.1 GB".
TEST(DownloadWords, ProgressInTheUnitOfTheWhole) {
  const struct {
    std::uint64_t received;
    // Empty when the size is not known beforehand; the text is then the received size alone.
    std::optional<std::uint64_t> total;
    std::string text;
  } cases[] = {
      {12'400'000, 40 * kMB, "12.4 of 40 MB"},
      {0, 40 * kMB, "0 of 40 MB"},
      {500'000, 40 * kMB, "0.5 of 40 MB"},
      // Rounded down: a part a few bytes short of the whole is not shown as the whole.
      {40 * kMB - 1, 40 * kMB, "39.9 of 40 MB"},
      {40 * kMB, 40 * kMB, "40 of 40 MB"},
      {(1u << 30) - 1, 1u << 30, "1 of 1.1 GB"},
      {1u << 30, 1u << 30, "1.1 of 1.1 GB"},
      {300, 900, "300 of 900 bytes"},
      {12'400'000, std::nullopt, "12.4 MB"},
      // A response that claimed less than came.
      {50 * kMB, 40 * kMB, "40 of 40 MB"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(progress_text(each.received, each.total), each.text) << each.received;
  }
  // Exact comparison holds because 10 / 40 is 0.25, which a double stores without rounding.
  EXPECT_EQ(progress_fraction(10, 40), 0.25);
  EXPECT_EQ(progress_fraction(50, 40), 1.0);
  EXPECT_EQ(progress_fraction(10, std::nullopt), std::nullopt);
  // A total of zero has no fraction, just like an unknown one, so nothing is divided by zero.
  EXPECT_EQ(progress_fraction(10, 0), std::nullopt);
}

// What decides is the number in a closing "(os error N)", whatever step is named before it.
// Several numbers may share a reason, as 28 and 122 do. The number must be all digits, not empty,
// and at the very end of the text.
TEST(DownloadWords, ReasonsAUserCanActOn) {
  const struct {
    std::string failure;
    std::string reason;
  } cases[] = {
      {"naming the file: No space left on device (os error 28)", "the disk is full"},
      {"writing the download: Disk quota exceeded (os error 122)", "the disk is full"},
      {"making the file: Read-only file system (os error 30)", "the folder is read-only"},
      {"making the file: Permission denied (os error 13)", "VORLAN may not write in that folder"},
      {"naming the file: Operation not permitted (os error 1)",
       "VORLAN may not write in that folder"},
      {"opening the folder: No such file or directory (os error 2)",
       "the folder is no longer there"},
      {"writing the download: Input/output error (os error 5)", "the disk reported an error"},
      // Any other failure keeps its own words; text that merely looks alike is not read as one.
      {"syncing: Too many open files (os error 24)", "syncing: Too many open files (os error 24)"},
      {"the page said (os error 28) somewhere", "the page said (os error 28) somewhere"},
      {"(os error 28x)", "(os error 28x)"},
      {"(os error )", "(os error )"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(reason_for_failure(each.failure), each.reason) << each.failure;
  }
  // The amount is worded as in progress_text, including the bare size when the total is unknown.
  EXPECT_EQ(broke_off_reason(12 * kMB, 40 * kMB), "the server broke off after 12 of 40 MB");
  EXPECT_EQ(broke_off_reason(12 * kMB, std::nullopt), "the server broke off after 12 MB");
}

TEST(DownloadWords, EachEndInOneSentence) {
  using Kind = DownloadEnd::Kind;
  const std::filesystem::path home = "/home/ann";
  const struct {
    // Filled in order with the kind, the chosen path, the path where the file landed and the
    // reason. The landed path is empty when no file was saved.
    DownloadEnd end;
    std::string text;
  } cases[] = {
      {{Kind::saved, "/home/ann/Documents/report.pdf", "/home/ann/Documents/report.pdf", ""},
       "Saved report.pdf in Documents"},
      {{Kind::saved, "/home/ann/report.pdf", "/home/ann/report.pdf", ""},
       "Saved report.pdf in your home folder"},
      {{Kind::saved, "/report.pdf", "/report.pdf", ""}, "Saved report.pdf in /"},
      {{Kind::saved_beside, "/home/ann/saved.bin", "/home/ann/saved (1).bin", ""},
       "Saved as saved (1).bin: a file named saved.bin was already there"},
      {{Kind::saved_elsewhere, "/media/stick/report.pdf", "/home/ann/Downloads/report.pdf",
        "the folder is read-only"},
       "Saved report.pdf in Downloads, as it could not be saved in stick: the folder is read-only"},
      {{Kind::failed, "/media/stick/report.pdf", "", "the disk is full"},
       "report.pdf could not be saved: the disk is full"},
      {{Kind::not_saved, "/home/ann/report.pdf", "", "the server broke off after 12 of 40 MB"},
       "report.pdf was not saved: the server broke off after 12 of 40 MB"},
      {{Kind::not_saved, "/home/ann/report.pdf", "", std::string(kProgramEndedReason)},
       "report.pdf was not saved: VORLAN ended before it was done"},
      {{Kind::cancelled, "/home/ann/report.pdf", "", ""}, "report.pdf was cancelled"},
  };
  for (const auto& each : cases) EXPECT_EQ(end_text(each.end, home), each.text);
  // A path ending in a slash has an empty last component and differs from the same path without
  // it, so the slash must not hide the home folder or the folder's name.
  EXPECT_EQ(folder_name("/home/ann/", home), "your home folder");
  EXPECT_EQ(folder_name("/home/ann/Documents/", home), "Documents");
}

}  // namespace
}  // namespace vorlan::webview::gtk
