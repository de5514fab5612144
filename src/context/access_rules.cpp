/*
 * Turns the command table into the rules for who may call what. One pass over the table makes the
 * manifest, another the static grants, and app_access_rules sets both beside the plugins'
 * manifests. Since both passes read the same table, a new row reaches manifest and grants with no
 * change here.
 */
#include "context/access_rules.h"

#include "context/app_commands.h"

namespace vorlan::context {

webview::PermissionManifest application_manifest() {
  std::vector<std::string_view> commands;
  for (const AppCommand& command : kAppCommands) commands.push_back(command.name);
  return webview::command_manifest(commands);
}

Grants static_grants() {
  Grants grants;
  auto grant = [&grants](std::string_view command, std::string_view window) {
    // Window labels are glob patterns; these hold no wildcard, so each matches its label exactly.
    grants[std::string(command)].push_back(webview::CommandGrant{
        .origin = webview::LocalOrigin{},
        .window_patterns = {std::string(window)},
    });
  };
  // A row with neither flag gets no key in the map: "queue_get" is absent, while "server_url"
  // holds one grant, for "main".
  for (const AppCommand& command : kAppCommands) {
    if (command.grants.main_own_pages) grant(command.name, "main");
    if (command.grants.probe_own_pages) grant(command.name, "probe");
  }
  return grants;
}

webview::AccessRules app_access_rules(PermissionManifests plugin_manifests) {
  webview::AccessRules rules;
  rules.permission_manifests = std::move(plugin_manifests);
  // Done after the plugins' map is moved in, so the application's manifest replaces an entry that
  // has the same key.
  rules.permission_manifests.insert_or_assign(std::string(webview::kAppManifestKey),
                                              application_manifest());
  rules.allowed_grants = static_grants();
  rules.has_app_manifest = true;
  return rules;
}

}  // namespace vorlan::context
