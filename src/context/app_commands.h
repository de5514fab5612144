#pragma once

// The application commands, one row each: the single list from which the command dispatch, the
// application's permission manifest, the static grants of the shell's own pages and the runtime
// capability "hosted-app" are derived. A new command is one row here and one body in the
// dispatch; the dispatch does not build until both agree.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "webview/access/access_rules.h"

namespace vorlan::context {

// How the dispatch runs a command: to its answer before the dispatch returns, or handed whole to
// a task on the async run time, which answers later.
enum class RunsAs { in_place, task };

// Who holds a grant for the command. The static grants are for the shell's own pages only.
struct CommandGrants {
  bool main_own_pages = false;   // window "main" on the shell's own pages
  bool probe_own_pages = false;  // window "probe" on the shell's own pages
  bool hosted_app = false;       // the runtime capability "hosted-app"
};

struct AppCommand {
  std::string_view name;  // also its command key
  RunsAs runs_as;
  CommandGrants grants;
};

// In the order in which "hosted-app" lists their permissions; those it does not grant come last.
inline constexpr std::array kAppCommands = {
    AppCommand{
        "native_capabilities", RunsAs::in_place, {.probe_own_pages = true, .hosted_app = true}},
    AppCommand{"queue_put", RunsAs::in_place, {.probe_own_pages = true, .hosted_app = true}},
    AppCommand{"queue_list", RunsAs::in_place, {.probe_own_pages = true, .hosted_app = true}},
    AppCommand{"queue_get", RunsAs::in_place, {.hosted_app = true}},
    AppCommand{"queue_remove", RunsAs::in_place, {.probe_own_pages = true, .hosted_app = true}},
    AppCommand{"queue_stats", RunsAs::in_place, {.probe_own_pages = true, .hosted_app = true}},
    AppCommand{"queue_location", RunsAs::in_place, {.probe_own_pages = true, .hosted_app = true}},
    AppCommand{"app_lock_status", RunsAs::task, {.hosted_app = true}},
    AppCommand{"app_lock_authenticate", RunsAs::task, {.hosted_app = true}},
    AppCommand{"server_url", RunsAs::in_place, {.main_own_pages = true}},
    AppCommand{"report_probe", RunsAs::in_place, {.probe_own_pages = true}},
};

// A permission identifier held in the program image, so that lists of them can be constants.
struct PermissionText {
  std::array<char, 48> chars{};
  std::size_t size = 0;
  constexpr std::string_view view() const { return {chars.data(), size}; }
};

// webview::permission_identifier, kept as a constant.
constexpr PermissionText permission_text(std::string_view prefix, std::string_view command) {
  PermissionText text;
  for (const char c : webview::permission_identifier(prefix, command))
    text.chars.at(text.size++) = c;
  return text;
}

inline constexpr std::size_t kHostedAppCommandCount =
    static_cast<std::size_t>(std::ranges::count_if(
        kAppCommands, [](const AppCommand& command) { return command.grants.hosted_app; }));

// The "allow-" permissions of the commands that "hosted-app" grants, in the table's order.
inline constexpr std::array<PermissionText, kHostedAppCommandCount> kHostedAppCommandPermissions =
    [] {
      std::array<PermissionText, kHostedAppCommandCount> permissions{};
      std::size_t next = 0;
      for (const AppCommand& command : kAppCommands) {
        if (command.grants.hosted_app) permissions[next++] = permission_text("allow", command.name);
      }
      return permissions;
    }();

}  // namespace vorlan::context
