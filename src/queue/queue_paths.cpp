/*
 * Maps keys to file names and back to the question of which names are entries. queue_entry_path
 * checks a key before joining it to the directory, so the result always names an item directly
 * inside it. The listing side uses has_entry_extension, which passes over partial files because
 * their last extension differs.
 */
#include "queue/queue_paths.h"

#include "json/utf8.h"

namespace vorlan::queue {
namespace {

// Explicit ASCII ranges keep the locale out of it and refuse slashes, NUL and every byte of a
// multi-byte UTF-8 character.
bool is_key_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

}  // namespace

std::expected<std::filesystem::path, std::string> queue_directory(
    const AppDataDirectory& app_data) {
  if (!app_data) {
    return std::unexpected("this platform has no application data directory: " + app_data.error());
  }
  return *app_data / "offline-queue";
}

std::expected<std::filesystem::path, std::string> queue_entry_path(
    const std::filesystem::path& directory, std::string_view key) {
  // The longest name is 200 bytes plus ".entry.partial", 214 in all, below the 255 that common
  // file systems allow.
  if (key.empty() || key.size() > QUEUE_MAX_KEY_BYTES) {
    return std::unexpected("a queue key must be between 1 and 200 characters");
  }
  for (const char c : key) {
    if (!is_key_character(c)) {
      return std::unexpected(
          "a queue key may contain only letters, digits, dash, underscore and dot");
    }
  }
  if (key == "." || key.starts_with("..")) {
    return std::unexpected("a queue key may not be a relative path");
  }
  std::string name(key);
  name += kEntryExtension;
  return directory / name;
}

std::filesystem::path partial_entry_path(const std::filesystem::path& entry_path) {
  std::filesystem::path partial = entry_path;
  // += extends the file name itself, where /= would add a path component.
  partial += ".partial";
  return partial;
}

bool has_entry_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return file_name.substr(dot) == kEntryExtension;
}

std::expected<std::string, std::string> queue_location(const AppDataDirectory& app_data) {
  auto directory = queue_directory(app_data);
  if (!directory) return std::unexpected(std::move(directory.error()));
  return json::to_utf8_lossy(directory->native());
}

}  // namespace vorlan::queue
