/*
 * Turns byte counts, failure texts and a finished download's record into the phrases shown to the
 * user. Amounts pass through one path: a unit is picked by magnitude, the value is divided by it,
 * and the quotient is written with at most one decimal. Progress reuses that path but takes its
 * unit from the whole, and the broken-off reason is built on the progress text. The end sentence
 * joins file and folder names with a reason that the caller has already worded. The functions keep
 * no state, so they need no order of calls.
 */
#include "webview/gtk/download_words.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace vorlan::webview::gtk {
namespace {

// A size of exactly 1 marks plain bytes; callers test for it to print the integer itself instead
// of going through floating point.
struct Unit {
  double size;
  const char* name;
};

// Decimal units, as desktop file managers count.
Unit unit_of(std::uint64_t bytes) {
  if (bytes >= 1'000'000'000) return {1e9, "GB"};
  if (bytes >= 1'000'000) return {1e6, "MB"};
  if (bytes >= 1'000) return {1e3, "kB"};
  return {1, "bytes"};
}

// `value` with one decimal below 100 and none from 100 on, "12.0" written "12"; rounded down when
// `down`, else to the nearest.
std::string number_text(double value, bool down) {
  const int decimals = value < 100 ? 1 : 0;
  const double scale = decimals ? 10.0 : 1.0;
  // The small addend keeps a product that floating point leaves just under a whole number from
  // being floored one step too low.
  const double scaled = down ? std::floor(value * scale + 1e-9) : std::round(value * scale);
  char text[32];
  // Tested after rounding, so 99.96 to the nearest becomes 1000 tenths and reads "100", not
  // "100.0".
  if (decimals && std::fmod(scaled, 10.0) != 0) {
    std::snprintf(text, sizeof text, "%.1f", scaled / scale);
  } else {
    std::snprintf(text, sizeof text, "%.0f", scaled / scale);
  }
  return text;
}

// The errno of a failure worded "… (os error N)".
std::optional<int> os_error_of(std::string_view failure) {
  constexpr std::string_view kMark = "(os error ";
  if (!failure.ends_with(')')) return std::nullopt;
  const auto at = failure.rfind(kMark);
  if (at == std::string_view::npos) return std::nullopt;
  const char* first = failure.data() + at + kMark.size();
  const char* last = failure.data() + failure.size() - 1;
  int number = 0;
  const auto [end, error] = std::from_chars(first, last, number);
  // The digits must fill the whole gap up to the closing bracket; an empty, overflowing or mixed
  // number counts as no code.
  if (error != std::errc() || end != last) return std::nullopt;
  return number;
}

std::string file_name(const std::filesystem::path& path) { return path.filename().string(); }

}  // namespace

std::string size_text(std::uint64_t bytes) {
  const Unit unit = unit_of(bytes);
  if (unit.size == 1) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  return number_text(static_cast<double>(bytes) / unit.size, false) + " " + unit.name;
}

std::string progress_text(std::uint64_t received, std::optional<std::uint64_t> total) {
  if (!total) return size_text(received);
  const Unit unit = unit_of(*total);
  if (unit.size == 1) return std::to_string(received) + " of " + size_text(*total);
  // Rounded down, the part reads as the whole only once it is whole.
  const std::string part = received >= *total
                               ? number_text(static_cast<double>(*total) / unit.size, false)
                               : number_text(static_cast<double>(received) / unit.size, true);
  return part + " of " + size_text(*total);
}

std::optional<double> progress_fraction(std::uint64_t received,
                                        std::optional<std::uint64_t> total) {
  // A total of zero is treated like an unknown one, which also avoids dividing by zero.
  if (!total || *total == 0) return std::nullopt;
  if (received >= *total) return 1.0;
  return static_cast<double>(received) / static_cast<double>(*total);
}

std::string reason_for_failure(std::string_view failure) {
  // Zero stands for "no code found" and matches no case, so such a failure keeps its own words.
  switch (os_error_of(failure).value_or(0)) {
    case ENOSPC:
    case EDQUOT:
      return "the disk is full";
    case EROFS:
      return "the folder is read-only";
    case EACCES:
    case EPERM:
      return "VORLAN may not write in that folder";
    case ENOENT:
    case ENOTDIR:
      return "the folder is no longer there";
    case EIO:
      return "the disk reported an error";
    default:
      return std::string(failure);
  }
}

std::string broke_off_reason(std::uint64_t received, std::optional<std::uint64_t> total) {
  return "the server broke off after " + progress_text(received, total);
}

std::string folder_name(const std::filesystem::path& folder, const std::filesystem::path& home) {
  auto without_slash = [](const std::filesystem::path& path) {
    const auto normal = path.lexically_normal();
    // A normalized path may still end in a slash and then has no file name; its parent is the same
    // folder without the slash, so "/home/a/" equals "/home/a".
    return normal.has_filename() ? normal : normal.parent_path();
  };
  const auto normal = without_slash(folder);
  if (!home.empty() && normal == without_slash(home)) return "your home folder";
  const std::string name = file_name(normal);
  // The root has no name of its own and is shown as "/".
  return name.empty() ? normal.string() : name;
}

std::string end_text(const DownloadEnd& end, const std::filesystem::path& home) {
  const std::string chosen = file_name(end.chosen);
  using Kind = DownloadEnd::Kind;
  switch (end.kind) {
    case Kind::saved:
      return "Saved " + file_name(end.placed) + " in " +
             folder_name(end.placed.parent_path(), home);
    case Kind::saved_beside:
      return "Saved as " + file_name(end.placed) + ": a file named " + chosen +
             " was already there";
    case Kind::saved_elsewhere:
      return "Saved " + file_name(end.placed) + " in " +
             folder_name(end.placed.parent_path(), home) + ", as it could not be saved in " +
             folder_name(end.chosen.parent_path(), home) + ": " + end.reason;
    case Kind::failed:
      return chosen + " could not be saved: " + end.reason;
    case Kind::not_saved:
      return chosen + " was not saved: " + end.reason;
    case Kind::cancelled:
      return chosen + " was cancelled";
  }
  // Each kind returns above; a new one needs its own case, since reaching this point is undefined
  // behaviour.
  std::unreachable();
}

}  // namespace vorlan::webview::gtk
