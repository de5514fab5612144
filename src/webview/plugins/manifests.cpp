// The plugins' permission manifests.

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "webview/plugins/plugins.h"

namespace vorlan::webview::plugins {
namespace {

std::string permission_name(std::string_view verb, std::string_view command) {
  std::string name = std::string(verb) + "-" + std::string(command);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

void add(PermissionManifest& manifest, PermissionEntry entry) {
  std::string key = entry.identifier;
  manifest.permissions.insert_or_assign(std::move(key), std::move(entry));
}

// "allow-{command}" and "deny-{command}" for each command, and the default group.
PermissionManifest manifest_of(std::initializer_list<std::string_view> commands,
                               std::initializer_list<std::string_view> default_commands) {
  PermissionManifest manifest;
  for (std::string_view command : commands) {
    add(manifest, PermissionEntry{.identifier = permission_name("allow", command),
                                  .allow_commands = {std::string(command)}});
    add(manifest, PermissionEntry{.identifier = permission_name("deny", command),
                                  .deny_commands = {std::string(command)}});
  }
  PermissionGroup group{.identifier = "default"};
  for (std::string_view command : default_commands) {
    group.members.push_back(permission_name("allow", command));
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
  add(fs, PermissionEntry{.identifier = "allow-write-file",
                          .allow_commands = {"write_file", "open", "write", "close"}});
  manifests.emplace(kFsPlugin, std::move(fs));
  return manifests;
}

}  // namespace vorlan::webview::plugins
