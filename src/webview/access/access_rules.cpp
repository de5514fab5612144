/*
 * Builds command keys and permission manifests as values that own their strings, so the views
 * passed in need not outlive the call.
 */
#include "webview/access/access_rules.h"

namespace vorlan::webview {

std::string plugin_command_key(std::string_view plugin, std::string_view command) {
  std::string key = "plugin:";
  key.append(plugin).append("|").append(command);
  return key;
}

PermissionManifest command_manifest(std::span<const std::string_view> commands) {
  PermissionManifest manifest;
  for (const std::string_view command : commands) {
    std::string allow = permission_identifier("allow", command);
    std::string deny = permission_identifier("deny", command);
    // Names differing only in "_" and "-" share an identifier, and the later replaces the earlier:
    // "queue-put" after "queue_put" takes over "allow-queue-put".
    manifest.permissions.insert_or_assign(
        allow, PermissionEntry{.identifier = allow, .allow_commands = {std::string(command)}});
    // The entry keeps the command's own spelling, underscores included.
    manifest.permissions.insert_or_assign(
        deny, PermissionEntry{.identifier = deny, .deny_commands = {std::string(command)}});
  }
  return manifest;
}

}  // namespace vorlan::webview
