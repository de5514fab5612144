#include "webview/paths.h"

#include <cstdlib>
#include <optional>

namespace vorlan::webview {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view app_identifier) {
  if (auto data_home = absolute_env("XDG_DATA_HOME")) return *data_home / app_identifier;
  if (auto home = absolute_env("HOME")) return *home / ".local" / "share" / app_identifier;
  return std::unexpected(std::string("unknown path"));
}

}  // namespace vorlan::webview
