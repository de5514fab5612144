#pragma once

// Where the queue lives and how a key names an entry's file. Nothing here touches the disk.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorlan::queue {

// The application data directory as the web-view layer resolved it, or the layer's description of
// why there is none (for example "unknown path"). The queue only ever reads it.
using AppDataDirectory = std::expected<std::filesystem::path, std::string>;

inline constexpr std::size_t QUEUE_MAX_KEY_BYTES = 200;
// Letters A-Z and a-z, digits 0-9, and "-", "_", ".".
inline constexpr std::string_view QUEUE_KEY_CHARACTERS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.";

// The extension of an entry file's name: "<key>.entry".
inline constexpr std::string_view kEntryExtension = ".entry";

// The queue directory: the application data directory joined with "offline-queue"; or
// "this platform has no application data directory: <reason>". Creates nothing.
std::expected<std::filesystem::path, std::string> queue_directory(const AppDataDirectory& app_data);

// Applies the key rules in order (length 1..200 bytes; only QUEUE_KEY_CHARACTERS; not "." and not
// starting with "..") and gives `directory`/"<key>.entry", or the message of the first rule broken.
std::expected<std::filesystem::path, std::string> queue_entry_path(
    const std::filesystem::path& directory, std::string_view key);

// The partial file beside an entry path: "<key>.entry" becomes "<key>.entry.partial".
std::filesystem::path partial_entry_path(const std::filesystem::path& entry_path);

// True when the text after the name's last dot is exactly "entry"; a name without a dot, or whose
// last dot is its first byte, has no extension.
bool has_entry_extension(std::string_view file_name);

// The queue directory as text (the reply of the command of the same name); bytes of the path that
// are not UTF-8 become U+FFFD. Creates nothing.
std::expected<std::string, std::string> queue_location(const AppDataDirectory& app_data);

}  // namespace vorlan::queue
