// The plugins' permission manifests.

#include <initializer_list>
#include <string_view>

#include "webview/plugins/plugins.h"

namespace vorlan::webview::plugins {
namespace {

// "allow-{command}" and "deny-{command}" for each command, and the default group.
PermissionManifest manifest_of(std::initializer_list<std::string_view> commands,
                               std::initializer_list<std::string_view> default_commands) {
  PermissionManifest manifest = command_manifest(commands);
  PermissionGroup group{.identifier = "default"};
  for (std::string_view command : default_commands) {
    group.members.push_back(permission_identifier("allow", command));
  }
  manifest.default_group = std::move(group);
  return manifest;
}

}  // namespace

std::map<std::string, PermissionManifest, std::less<>> plugin_permission_manifests() {
  std::map<std::string, PermissionManifest, std::less<>> manifests;
  manifests.emplace(kNotificationPlugin,
                    manifest_of({"is_permission_granted", "request_permission", "notify"},
                                {"is_permission_granted", "request_permission", "notify"}));
  // Message boxes and opening files are built but belong to no default: only saving is asked for.
  manifests.emplace(kDialogPlugin, manifest_of({"save", "open", "message", "confirm"}, {"save"}));

  PermissionManifest fs = manifest_of({"write_file", "open", "write", "close"}, {"write_file"});
  // Writing a file in steps: opened, written, and closed again by the same page.
  fs.permissions.insert_or_assign(
      "allow-write-file",
      PermissionEntry{.identifier = "allow-write-file",
                      .allow_commands = {"write_file", "open", "write", "close"}});
  manifests.emplace(kFsPlugin, std::move(fs));
  return manifests;
}

}  // namespace vorlan::webview::plugins
