#pragma once

// The user's folders and the application data directory.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlan::webview {

// The user's folders, read from the environment once at start-up, so that the guard of the
// folders, the queue and the engine's stores all use the same ones. A folder is known only from an
// absolute path: a relative one would name another folder whenever the working folder differs.
struct UserFolders {
  std::optional<std::filesystem::path> data_home;   // $XDG_DATA_HOME, else $HOME/.local/share
  std::optional<std::filesystem::path> cache_home;  // $XDG_CACHE_HOME, else $HOME/.cache
};

// Reads the environment. Creates nothing. Any thread.
UserFolders read_user_folders();

// The user's data folder joined with `app_identifier`; no data folder gives the failure "unknown
// path". The second form reads the environment.
std::expected<std::filesystem::path, std::string> app_data_dir(const UserFolders& folders,
                                                               std::string_view app_identifier);
std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view app_identifier);

}  // namespace vorlan::webview
