#pragma once

// Who may call which command: the application's permission manifest (an "allow-" and a "deny-"
// permission for each application command), the static grants of the shell's own pages in the
// windows "main" and "probe", and, beside them, the plugins' manifests, against which the
// runtime capability "hosted-app" resolves its plugin permissions. The commands and who holds a
// grant for each come from the command table (context/app_commands.h).

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "webview/access/access_rules.h"

namespace vorlan::context {

using PermissionManifests = std::map<std::string, webview::PermissionManifest, std::less<>>;
using Grants = std::map<std::string, std::vector<webview::CommandGrant>, std::less<>>;

// The application's own manifest: webview::command_manifest of the table's commands.
webview::PermissionManifest application_manifest();

// One grant, for the shell's own pages, per window the table names for a command: "main" for
// `main_own_pages`, "probe" for `probe_own_pages`. No denials.
Grants static_grants();

// The complete rules: the application's manifest under `webview::kAppManifestKey` with
// `plugin_manifests` beside it (keyed by plugin name), the static grants, has-app-manifest set.
webview::AccessRules app_access_rules(PermissionManifests plugin_manifests);

}  // namespace vorlan::context
