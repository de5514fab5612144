#pragma once

// Who may call which command: the application's permission manifest (an "allow-" and a "deny-"
// permission for each application command), the static grants of the shell's own pages in the
// windows "main" and "probe", and, beside them, the plugins' manifests, against which the
// runtime capability "hosted-app" resolves its plugin permissions.

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "webview/access_rules.h"

namespace vorlan::context {

// The application commands, by name (also their command keys).
inline constexpr std::array<std::string_view, 11> kAppCommands = {
    "queue_put",
    "queue_get",
    "queue_list",
    "queue_remove",
    "queue_stats",
    "queue_location",
    "server_url",
    "native_capabilities",
    "report_probe",
    "app_lock_status",
    "app_lock_authenticate",
};

using PermissionManifests = std::map<std::string, webview::PermissionManifest, std::less<>>;
using Grants = std::map<std::string, std::vector<webview::CommandGrant>, std::less<>>;

// "allow-" or "deny-" and the command's name with "-" for "_" ("allow-queue-put").
std::string permission_identifier(std::string_view prefix, std::string_view command);

// The application's own manifest: 22 permissions, each naming one command; no groups.
webview::PermissionManifest application_manifest();

// The shell's own pages may call `server_url` in window "main", and the self-test commands
// (`native_capabilities`, `queue_list`, `queue_location`, `queue_put`, `queue_remove`,
// `queue_stats`, `report_probe`) in window "probe". Nothing else, and no denials.
Grants static_grants();

// The complete rules: the application's manifest under `webview::kAppManifestKey` with
// `plugin_manifests` beside it (keyed by plugin name), the static grants, has-app-manifest set.
webview::AccessRules app_access_rules(PermissionManifests plugin_manifests);

}  // namespace vorlan::context
