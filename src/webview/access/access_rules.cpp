#include "webview/access/access_rules.h"

namespace vorlan::webview {

std::string plugin_command_key(std::string_view plugin, std::string_view command) {
  std::string key = "plugin:";
  key.append(plugin).append("|").append(command);
  return key;
}

}  // namespace vorlan::webview
