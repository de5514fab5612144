#pragma once

// Putting a finished file at the path the user chose, without writing anywhere else.

#include <expected>
#include <filesystem>
#include <string>

namespace vorlan::webview::gtk {

// Moves `source`, a regular file in a folder of this process's own, to `target`, replacing the
// name there (a file, or a symbolic link, which is replaced and never followed): rename(2) when
// both are on one file system, else a copy into a new file made in the target's folder (created
// exclusively, never through a link) that is then renamed over `target`. The file's data and the
// target folder's entry reach the disk before it returns. On failure the target's folder holds
// what it held before, and the error names the step and the system's reason. Any thread.
std::expected<void, std::string> place_file(const std::filesystem::path& source,
                                            const std::filesystem::path& target);

}  // namespace vorlan::webview::gtk
