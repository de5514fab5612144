#pragma once

// The application data directory.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorlan::webview {

// The user's data folder ($XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share with
// an absolute $HOME) joined with `app_identifier`; neither gives the failure "unknown path".
// Creates nothing. Any thread.
std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view app_identifier);

}  // namespace vorlan::webview
