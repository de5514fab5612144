#pragma once

// Putting a finished file at the path the user chose, without writing anywhere else, and without
// replacing a file there that the user did not agree to replace.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "system/file_identity.h"

namespace vorlan::webview::gtk {

// What the placing may replace at the chosen name, and which names it leaves to others.
struct PlaceRules {
  // Whether the user agreed to replace `there`, the file that the chosen name leads to just before
  // it would be replaced. Null: nothing is.
  std::function<bool(const system::FileIdentity& there)> agreed{};
  // Whether `name`, in the target's folder, is held by another download (it will be placed there):
  // no free name is one of these. Null: none is.
  std::function<bool(const std::string& name)> held{};
  // Told which file is placed (the same under every name it takes) just before it takes a name.
  // Null: nobody listens.
  std::function<void(const system::FileIdentity& file)> naming{};
  // Whether to stop a copy under way (looked at between its pieces): the placing then fails and
  // the copy's private file is removed. Null: never.
  std::function<bool()> stopped{};
};

// Moves `source`, a regular file in a folder of this process's own, to `target` and gives the path
// it took. The name is replaced only while it leads to a file that `rules.agreed` takes (looked at
// just before the rename over it; a link there is replaced, never followed); when nothing stands
// there the file takes it without replacing anything; otherwise (something else stands there: a
// file, a link, a folder) the file takes the first free name of free_file_name that nothing stands
// at and no other download holds (`rules.held`), and what stands at `target` is never replaced:
// rename(2) when both are on one file system, rename_without_replacing when keeping; else a copy
// into a new file made in the target's folder (created exclusively, never through a link), renamed
// to the name the same way. The file's data and the target folder's entry reach the disk before it
// returns. On failure the error names the step and the system's reason, and the target's folder
// holds what it held before, unless the folder refused the removal of the copy's private name too
// (made read-only meanwhile): that file is then left empty. Any thread.
std::expected<std::filesystem::path, std::string> place_file(const std::filesystem::path& source,
                                                             const std::filesystem::path& target,
                                                             const PlaceRules& rules);

// Where a placed file went, and why not to the chosen path when it went elsewhere.
struct Placed {
  std::filesystem::path path;
  std::optional<std::string> refused{};  // kept in `keep_folder`: why the chosen folder refused it
};

// place_file, and when that fails, not because `rules.stopped`, the file is not given up but kept
// in `keep_folder` (the user's download folder) under the chosen name or its first free name, never
// replacing anything there (`keep_rules.agreed` is not asked). Fails, the error telling both
// reasons, only when that fails too, or when `keep_folder` is empty or the chosen path's own
// folder. Any thread.
std::expected<Placed, std::string> place_or_keep(const std::filesystem::path& source,
                                                 const std::filesystem::path& target,
                                                 const PlaceRules& rules,
                                                 const std::filesystem::path& keep_folder,
                                                 const PlaceRules& keep_rules);

// The longest file name (in bytes) that the file systems in use take.
inline constexpr std::size_t kFileNameMaxBytes = 255;

// `name` cut to at most `max_bytes` bytes: the end of what comes before its extension (".pdf",
// ".tar.gz") is cut, on a boundary between UTF-8 characters, and the extension kept, unless it is
// itself too long.
std::string fit_file_name(std::string_view name, std::size_t max_bytes = kFileNameMaxBytes);

// The `number`th name to try beside a taken `name`, as file managers name copies: "saved.bin",
// then "saved (1).bin", "saved (2).bin", … (number 0 is `name` itself), the number before the
// whole extension ("archive (1).tar.gz"; "report." gives "report (1)"), each fit to
// kFileNameMaxBytes.
std::string free_file_name(std::string_view name, int number);

}  // namespace vorlan::webview::gtk
