#include "context/access_rules.h"

#include <algorithm>

namespace vorlan::context {

std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string identifier = std::string(prefix) + "-" + std::string(command);
  std::replace(identifier.begin() + static_cast<std::ptrdiff_t>(prefix.size()), identifier.end(),
               '_', '-');
  return identifier;
}

webview::PermissionManifest application_manifest() {
  webview::PermissionManifest manifest;
  for (const std::string_view command : kAppCommands) {
    std::string allow = permission_identifier("allow", command);
    std::string deny = permission_identifier("deny", command);
    manifest.permissions.emplace(allow, webview::PermissionEntry{
                                            .identifier = allow,
                                            .allow_commands = {std::string(command)},
                                        });
    manifest.permissions.emplace(deny, webview::PermissionEntry{
                                           .identifier = deny,
                                           .deny_commands = {std::string(command)},
                                       });
  }
  return manifest;
}

Grants static_grants() {
  struct StaticGrant {
    std::string_view command;
    std::string_view window;
  };
  // Window labels are glob patterns; these hold no wildcard, so each matches its label exactly.
  static constexpr StaticGrant kGrants[] = {
      {"native_capabilities", "probe"}, {"queue_list", "probe"},   {"queue_location", "probe"},
      {"queue_put", "probe"},           {"queue_remove", "probe"}, {"queue_stats", "probe"},
      {"report_probe", "probe"},        {"server_url", "main"},
  };
  Grants grants;
  for (const StaticGrant& grant : kGrants) {
    grants[std::string(grant.command)].push_back(webview::CommandGrant{
        .origin = webview::LocalOrigin{},
        .window_patterns = {std::string(grant.window)},
    });
  }
  return grants;
}

webview::AccessRules app_access_rules(PermissionManifests plugin_manifests) {
  webview::AccessRules rules;
  rules.permission_manifests = std::move(plugin_manifests);
  rules.permission_manifests.insert_or_assign(std::string(webview::kAppManifestKey),
                                              application_manifest());
  rules.allowed_grants = static_grants();
  rules.has_app_manifest = true;
  return rules;
}

}  // namespace vorlan::context
