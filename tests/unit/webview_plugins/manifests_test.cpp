/*
 * Checks which commands the plugins' permission manifests let through once an access authority has
 * resolved them. authority_with builds an authority from those manifests and one capability that
 * holds the permissions under test; allowed_keys then asks it about each known command key and
 * returns the accepted ones as a set. Comparing whole sets shows a command granted by mistake as
 * well as one that is missing. A new plugin command has to be added to every_plugin_command, or
 * these comparisons never ask about it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "webview/access/authority.h"
#include "webview/plugins/plugins.h"

namespace vorlan::webview::plugins {
namespace {

constexpr const char* kServer = "https://app.example";

// The commands each plugin has, as its command keys.
const std::vector<std::string>& every_plugin_command() {
  // Built on the first call and kept, so the returned reference stays valid for the whole run.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> all;
    for (const char* command : {"is_permission_granted", "request_permission", "notify"}) {
      // The key joins plugin and command: "notification" and "notify" give
      // "plugin:notification|notify", the form the expected sets below spell out.
      all.push_back(plugin_command_key("notification", command));
    }
    for (const char* command : {"save", "open", "message", "confirm"}) {
      all.push_back(plugin_command_key("dialog", command));
    }
    for (const char* command : {"write_file", "open", "write", "close"}) {
      all.push_back(plugin_command_key("fs", command));
    }
    return all;
  }();
  return keys;
}

std::unique_ptr<AccessAuthority> authority_with(std::vector<std::string> permissions) {
  AccessRules rules;
  // The application's manifest is present but empty, so whatever is allowed comes from the
  // plugins' manifests.
  rules.has_app_manifest = true;
  rules.permission_manifests = plugin_permission_manifests();
  rules.permission_manifests[std::string(kAppManifestKey)] = PermissionManifest{};
  auto authority = AccessAuthority::create(std::move(rules));
  EXPECT_TRUE(authority.has_value());
  Capability capability{.identifier = "hosted-app",
                        .remote_urls = {std::string(kServer) + "/*"},
                        .local = true,
                        .windows = {"main"}};
  // Each text has to parse as a permission id, since the result is dereferenced unchecked. Whether
  // a manifest has such a permission is settled later, in add_capability.
  for (const std::string& text : permissions)
    capability.permissions.push_back(*PermissionId::parse(text));
  auto added = (*authority)->add_capability(capability);
  EXPECT_TRUE(added.has_value()) << added.error();
  return std::move(*authority);
}

std::set<std::string> allowed_keys(const AccessAuthority& authority, std::string_view origin,
                                   std::string_view window) {
  std::set<std::string> allowed;
  for (const std::string& key : every_plugin_command()) {
    // The web view is given the label of its window, so one label decides both.
    if (authority.check({.command_key = key,
                         .origin = origin,
                         .window_label = window,
                         .webview_label = window})) {
      allowed.insert(key);
    }
  }
  return allowed;
}

TEST(PluginManifests, AllowAndDenyForEveryCommandAndADefaultGroup) {
  const auto manifests = plugin_permission_manifests();
  ASSERT_EQ(manifests.size(), 3u);
  const std::map<std::string, std::vector<std::string>> commands{
      {"notification", {"is_permission_granted", "request_permission", "notify"}},
      {"dialog", {"save", "open", "message", "confirm"}},
      {"fs", {"write_file", "open", "write", "close"}},
  };
  for (const auto& [plugin, names] : commands) {
    SCOPED_TRACE(plugin);
    const PermissionManifest& manifest = manifests.at(plugin);
    // One allow and one deny for each command and nothing besides: fs has 4 commands, hence 8
    // permissions.
    EXPECT_EQ(manifest.permissions.size(), 2 * names.size());
    // A copy, because the permission's name is made from it in place: write_file becomes
    // write-file, looked up as allow-write-file and deny-write-file.
    for (std::string name : names) {
      std::replace(name.begin(), name.end(), '_', '-');
      const auto& allow = manifest.permissions.at("allow-" + name);
      const auto& deny = manifest.permissions.at("deny-" + name);
      EXPECT_EQ(allow.identifier, "allow-" + name);
      EXPECT_TRUE(allow.deny_commands.empty());
      EXPECT_EQ(deny.identifier, "deny-" + name);
      EXPECT_TRUE(deny.allow_commands.empty());
      EXPECT_FALSE(allow.scope_allow || allow.scope_deny || allow.platforms);
    }
    ASSERT_TRUE(manifest.default_group.has_value());
    EXPECT_EQ(manifest.default_group->identifier, "default");
    // A default group that names a permission missing from its own manifest would grant less than
    // it seems to.
    for (const std::string& member : manifest.default_group->members) {
      EXPECT_TRUE(manifest.permissions.contains(member)) << member;
    }
    EXPECT_TRUE(manifest.groups.empty());
  }
}

// The five permissions of the hosted application, on the server's pages and on the shell's own
// pages of window "main": exactly their commands, close coming with writing files.
TEST(PluginManifests, TheFiveHostedPermissionsResolveToTheirCommandsOnly) {
  const auto authority = authority_with(
      {"notification:allow-is-permission-granted", "notification:allow-request-permission",
       "notification:allow-notify", "dialog:allow-save", "fs:allow-write-file"});
  // Five permissions give eight keys, because fs:allow-write-file alone brings write_file, open,
  // write and close.
  const std::set<std::string> expected{
      "plugin:notification|is_permission_granted",
      "plugin:notification|request_permission",
      "plugin:notification|notify",
      "plugin:dialog|save",
      "plugin:fs|write_file",
      "plugin:fs|open",
      "plugin:fs|write",
      "plugin:fs|close",
  };
  EXPECT_EQ(allowed_keys(*authority, kServer, "main"), expected);
  EXPECT_EQ(allowed_keys(*authority, "vorlan://localhost", "main"), expected);
  // The right origin in a window the capability does not name gets nothing, and neither does the
  // right window showing a foreign origin.
  EXPECT_TRUE(allowed_keys(*authority, kServer, "probe").empty());
  EXPECT_TRUE(allowed_keys(*authority, "https://other.example", "main").empty());
}

TEST(PluginManifests, EachPermissionResolvesToItsOwnCommand) {
  struct Case {
    std::string permission;
    std::set<std::string> allowed;
  };
  // fs:allow-open gives open alone, unlike fs:allow-write-file, and a deny without any allow gives
  // an empty set.
  const std::vector<Case> cases{
      {"dialog:allow-message", {"plugin:dialog|message"}},
      {"dialog:allow-confirm", {"plugin:dialog|confirm"}},
      {"dialog:allow-open", {"plugin:dialog|open"}},
      {"dialog:default", {"plugin:dialog|save"}},
      {"fs:allow-open", {"plugin:fs|open"}},
      {"fs:allow-close", {"plugin:fs|close"}},
      {"fs:deny-write-file", {}},
      {"notification:default",
       {"plugin:notification|is_permission_granted", "plugin:notification|request_permission",
        "plugin:notification|notify"}},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.permission);
    // A new authority for each case, so that no grant of an earlier one can hide a missing
    // command.
    EXPECT_EQ(allowed_keys(*authority_with({one.permission}), kServer, "main"), one.allowed);
  }
}

TEST(PluginManifests, ADenyPermissionOverridesTheAllow) {
  // The allow would bring close along with write; the deny takes back close and leaves the rest.
  const auto authority = authority_with({"fs:allow-write-file", "fs:deny-close"});
  const auto allowed = allowed_keys(*authority, kServer, "main");
  EXPECT_TRUE(allowed.contains("plugin:fs|write"));
  EXPECT_FALSE(allowed.contains("plugin:fs|close"));
}

TEST(PluginManifests, UnknownPluginPermissionsAreRefused) {
  AccessRules rules;
  rules.permission_manifests = plugin_permission_manifests();
  auto authority = AccessAuthority::create(std::move(rules));
  ASSERT_TRUE(authority.has_value());
  // Well-formed names that no manifest has: they parse, and the refusal comes when the capability
  // is added.
  for (const char* text : {"fs:allow-read-file", "dialog:allow-ask", "notification:allow-show"}) {
    Capability capability{.identifier = text, .windows = {"main"}};
    capability.permissions.push_back(*PermissionId::parse(text));
    EXPECT_FALSE((*authority)->add_capability(capability).has_value()) << text;
  }
}

}  // namespace
}  // namespace vorlan::webview::plugins
