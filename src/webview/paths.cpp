/*
 * Works out the user's data and cache folders from the environment and joins the application's
 * identifier onto the data folder. It builds paths without looking at the disk.
 */
#include "webview/paths.h"

#include <cstdlib>

namespace vorlan::webview {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // An empty value fails here as well, since its first character is the terminating NUL.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// A relative value counts as unset, so XDG_DATA_HOME=data with HOME=/home/u gives
// /home/u/.local/share.
std::optional<std::filesystem::path> folder(const char* variable, const char* under_home) {
  if (auto set = absolute_env(variable)) return set;
  if (auto home = absolute_env("HOME")) return *home / under_home;
  return std::nullopt;
}

}  // namespace

UserFolders read_user_folders() {
  return {.data_home = folder("XDG_DATA_HOME", ".local/share"),
          .cache_home = folder("XDG_CACHE_HOME", ".cache")};
}

std::expected<std::filesystem::path, std::string> app_data_dir(const UserFolders& folders,
                                                               std::string_view app_identifier) {
  if (!folders.data_home) return std::unexpected(std::string("unknown path"));
  return *folders.data_home / app_identifier;
}

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view app_identifier) {
  return app_data_dir(read_user_folders(), app_identifier);
}

}  // namespace vorlan::webview
