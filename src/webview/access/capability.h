#pragma once

// A runtime capability: permissions granted at run time to windows, web views and origins.

#include <optional>
#include <string>
#include <vector>

#include "webview/access/permission_id.h"

namespace vorlan::webview {

struct Capability {
  std::string identifier{};
  std::string description{};
  // URL Pattern constructor strings; a page whose URL matches one of them is covered.
  std::vector<std::string> remote_urls{};
  // The shell's own pages are covered too.
  bool local = true;
  // Glob patterns of window labels and of web view labels.
  std::vector<std::string> windows{};
  std::vector<std::string> webviews{};
  std::vector<PermissionId> permissions{};
  // Operating systems the capability applies to; absent: all. On another system it grants nothing.
  std::optional<std::vector<std::string>> platforms{};
};

}  // namespace vorlan::webview
