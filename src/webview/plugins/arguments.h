#pragma once

// Reading a plugin command's arguments by name from the call's JSON object with the shell's reader
// (webview/bridge/args.h), so the first argument that is missing or of the wrong kind rejects the
// call with "command {name} could not read its argument {argument}: {why}", and the command does
// not run. Beside texts and byte arrays, plugins read resource ids, open options and file filters.
//
// It borrows the call, which must outlive it. One thread at a time.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webview/bridge/args.h"
#include "webview/bridge/command.h"
#include "webview/plugins/file_resources.h"

namespace vorlan::webview::plugins {

// One filter of a file dialog: its name and the extensions it shows, without dots ("csv"); "*"
// shows every file.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

class Arguments : public ArgumentReader {
 public:
  using ArgumentReader::ArgumentReader;

  // A whole number from 1 to 4294967295 written without sign, fraction or exponent.
  std::expected<std::uint32_t, std::string> resource_id(std::string_view name);
  // An object of the flags write, create, truncate and append (each true or false; missing ones
  // are false), or nothing when missing or null. Other members fail.
  std::expected<OpenOptions, std::string> open_options(std::string_view name);
  // An array of {"name": text, "extensions": [text, ...]}, or none when missing or null.
  // Extensions are not empty and hold no "/", "*", "?", "[" or "]", except the lone "*".
  std::expected<std::vector<FileFilter>, std::string> filters(std::string_view name);
};

}  // namespace vorlan::webview::plugins
