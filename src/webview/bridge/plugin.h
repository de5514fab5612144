#pragma once

// Plugins: named bundles of commands with a page script, registered on the running application.

#include <expected>
#include <string>
#include <string_view>

#include "webview/bridge/command.h"

namespace vorlan::webview {

class AppHandle;

class Plugin {
 public:
  virtual ~Plugin() = default;

  // The plugin's identifier: the prefix of its command keys ("plugin:{name}|{command}") and of its
  // permission identifiers ("{name}:allow-...").
  virtual std::string_view name() const = 0;

  // Runs once, on the main thread, when the plugin is registered; an error means it did not start
  // and it is dropped.
  virtual std::expected<void, std::string> initialize(const AppHandle& app) = 0;

  // The script given to web views created after the plugin started; empty for none.
  virtual std::string page_script() const = 0;

  // A call of one of its commands that passed the access check; `call.name` is the command name
  // without the prefix. Main thread. Returns true when the call has been or will be answered, false
  // when the plugin has no such command (it released the call; the shell answers "not found").
  virtual bool handle_command(CommandCall call) = 0;
};

}  // namespace vorlan::webview
