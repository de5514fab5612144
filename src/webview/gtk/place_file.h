#pragma once

// Putting a finished file at the path the user chose, without writing anywhere else, and without
// replacing a file there that the user did not agree to replace.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorlan::webview::gtk {

// What becomes of what the chosen name holds when the file is placed.
enum class AtChosenName {
  replace,  // the user agreed to replace the file there
  keep,     // what is there stays: the file takes a free name beside it
};

// Moves `source`, a regular file in a folder of this process's own, to `target` and gives the path
// it took. With AtChosenName::replace the name is replaced (a file, or a symbolic link, which is
// never followed); with AtChosenName::keep, or when what stands at the name cannot be replaced by
// a file (a folder), the file takes the first free name of free_file_name instead, and what stands
// at `target` is never replaced, not even for an instant: rename(2) when both are on one file
// system, with RENAME_NOREPLACE when keeping; else a copy into a new file made in the target's
// folder (created exclusively, never through a link), renamed over `target`, or to the free name
// with RENAME_NOREPLACE. The file's data and the target folder's entry reach the
// disk before it returns. On failure the target's folder holds what it held before, and the error
// names the step and the system's reason. Any thread.
std::expected<std::filesystem::path, std::string> place_file(const std::filesystem::path& source,
                                                             const std::filesystem::path& target,
                                                             AtChosenName at_chosen_name);

// The longest file name (in bytes) that the file systems in use take.
inline constexpr std::size_t kFileNameMaxBytes = 255;

// `name` cut to at most `max_bytes` bytes: the end of what comes before its extension (".pdf") is
// cut, on a boundary between UTF-8 characters, and the extension kept, unless it is itself too
// long.
std::string fit_file_name(std::string_view name, std::size_t max_bytes = kFileNameMaxBytes);

// The `number`th name to try beside a taken `name`, as file managers name copies: "saved.bin",
// then "saved (1).bin", "saved (2).bin", … (number 0 is `name` itself), each fit to
// kFileNameMaxBytes.
std::string free_file_name(std::string_view name, int number);

}  // namespace vorlan::webview::gtk
