#pragma once

// The words in which the download display tells a user how far a download is and how it ended:
// sizes as file managers write them ("12.4 of 40 MB"), the reasons a download failed, and its end
// in one sentence ("Saved report.pdf in Documents").
//
// Pure functions; any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlan::webview::gtk {

// `bytes` in decimal units ("512 bytes", "1.5 kB", "12.4 MB", "3 GB"): one decimal below 100 of a
// unit, none from 100 on, and no ".0".
std::string size_text(std::uint64_t bytes);

// How much of a download has arrived: "12.4 of 40 MB", both in the unit of the whole, the part
// never rounded up to the whole before it is whole; "12.4 MB" when the whole length is unknown.
std::string progress_text(std::uint64_t received, std::optional<std::uint64_t> total);

// The fraction of the whole that has arrived, from 0 to 1; nothing when the whole is unknown.
std::optional<double> progress_fraction(std::uint64_t received, std::optional<std::uint64_t> total);

// Why a file could not be written, for a failure worded by the system layer ("naming the file: No
// space left on device (os error 28)"): "the disk is full", "the folder is read-only", … for the
// failures a user can act on; the failure's own words for any other.
std::string reason_for_failure(std::string_view failure);

// A download whose connection ended early: "the server broke off after 12 of 40 MB", or "… after
// 12 MB" when the whole length is unknown.
std::string broke_off_reason(std::uint64_t received, std::optional<std::uint64_t> total);

// The reason told at the start after the program ended while a download came in.
inline constexpr std::string_view kProgramEndedReason = "VORLAN ended before it was done";

// How a download ended.
struct DownloadEnd {
  enum class Kind {
    saved,            // at the chosen path
    saved_beside,     // under another name beside the chosen one, which something else held
    saved_elsewhere,  // whole, refused by the chosen folder, and kept in the download folder
    failed,           // whole, but it could not be written where it was to go
    not_saved,        // given up before it was whole: the connection, the close, the program's end
    cancelled,        // by the user
  };
  Kind kind;
  std::filesystem::path chosen{};  // the path the user chose
  std::filesystem::path placed{};  // saved, saved_beside, saved_elsewhere: where the file is now
  // failed, not_saved, saved_elsewhere: the user's words (reason_for_failure, …)
  std::string reason{};
};

// The name under which a folder is shown: its own name, "your home folder" for `home`.
std::string folder_name(const std::filesystem::path& folder, const std::filesystem::path& home);

// The end in one sentence: "Saved report.pdf in Documents"; "Saved as saved (1).bin: a file named
// saved.bin was already there"; "Saved report.pdf in Downloads, as it could not be saved in
// Documents: the folder is read-only"; "report.pdf could not be saved: the disk is full";
// "report.pdf was not saved: the server broke off after 12 of 40 MB"; "report.pdf was cancelled".
std::string end_text(const DownloadEnd& end, const std::filesystem::path& home);

}  // namespace vorlan::webview::gtk
