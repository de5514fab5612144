/*
 * Checks who may call which command, from the command table up to the decisions of a real
 * AccessAuthority. The static rules come from app_access_rules(), and authority() builds an
 * AccessAuthority from them, adding the "hosted-app" capability on request. allowed() then puts a
 * single call to it, made up of command, window and origin. The first tests look at the table, the
 * manifest and the grants as data; the later ones compare decisions with tables of expected
 * answers, so a new command has to be added to those lists as well.
 */
#include "context/access_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "context/app_commands.h"
#include "webview/access/authority.h"
#include "webview/plugins/plugins.h"

namespace vorlan::context {
namespace {

using webview::AccessAuthority;
using webview::CallSite;

constexpr const char* kOwnPage = "vorlan://localhost";

// The application commands as the page contract names them.
constexpr std::string_view kCommandNames[] = {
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

// Both lists are sorted, so the order of the table is free, but a missing, extra or doubled
// command makes them differ.
TEST(CommandTable, HoldsTheApplicationCommandsAndHowEachRuns) {
  std::vector<std::string_view> names;
  for (const AppCommand& command : kAppCommands) names.push_back(command.name);
  std::ranges::sort(names);
  std::vector<std::string_view> expected(std::begin(kCommandNames), std::end(kCommandNames));
  std::ranges::sort(expected);
  EXPECT_EQ(names, expected);

  // The two app-lock commands run as tasks; the other nine answer before the dispatch returns.
  for (const AppCommand& command : kAppCommands) {
    // The expectation follows from the name alone: a new command with this prefix must run as a
    // task, and one without it in place.
    const bool app_lock = command.name.starts_with("app_lock_");
    EXPECT_EQ(command.runs_as, app_lock ? RunsAs::task : RunsAs::in_place) << command.name;
  }
}
constexpr const char* kServer = "https://app.example";

// The nine application permissions that the shell's runtime capability "hosted-app" grants.
const std::vector<std::string> kHostedAppPermissions = {
    "allow-native-capabilities", "allow-queue-put",       "allow-queue-list",
    "allow-queue-get",           "allow-queue-remove",    "allow-queue-stats",
    "allow-queue-location",      "allow-app-lock-status", "allow-app-lock-authenticate",
};

// And the five plugin permissions it names beside them.
const std::vector<std::string> kHostedAppPluginPermissions = {
    "notification:allow-is-permission-granted", "notification:allow-request-permission",
    "notification:allow-notify", "dialog:allow-save", "fs:allow-write-file"};

// Covers window "main" on both the application's own pages, through local, and the server's pages,
// through remote_urls. The caller picks the permissions, so a test can also build a denying
// capability from it.
webview::Capability hosted_app(const std::vector<std::string>& permissions) {
  webview::Capability capability{.identifier = "hosted-app",
                                 .remote_urls = {std::string(kServer) + "/*"},
                                 .local = true,
                                 .windows = {"main"}};
  for (const std::string& permission : permissions) {
    capability.permissions.push_back(webview::PermissionId::parse(permission).value());
  }
  return capability;
}

// Passes in the plugins' manifests because the capability names plugin permissions, which need a
// manifest to resolve against. The capability is added after creation, the way a runtime grant
// arrives.
std::unique_ptr<AccessAuthority> authority(bool with_hosted_app) {
  auto created =
      AccessAuthority::create(app_access_rules(webview::plugins::plugin_permission_manifests()));
  // The text after << is evaluated only if the check fails, so error() is not called on a result
  // that holds a value.
  EXPECT_TRUE(created.has_value()) << created.error();
  if (with_hosted_app) {
    std::vector<std::string> permissions = kHostedAppPermissions;
    permissions.insert(permissions.end(), kHostedAppPluginPermissions.begin(),
                       kHostedAppPluginPermissions.end());
    const auto added = (*created)->add_capability(hosted_app(permissions));
    EXPECT_TRUE(added.has_value()) << added.error();
  }
  return std::move(*created);
}

// Uses the window's label for the webview too, so a webview labelled differently from its window
// is not covered here.
bool allowed(const AccessAuthority& authority, std::string_view command, std::string_view window,
             std::string_view origin) {
  return authority
      .check(CallSite{.command_key = command,
                      .origin = origin,
                      .window_label = window,
                      .webview_label = window})
      .has_value();
}

// Eleven commands with two permissions each make 22 entries. There is no default group, so nothing
// is granted by a set: each permission has to be named.
TEST(AppManifest, HasAnAllowAndADenyPermissionForEachCommand) {
  const webview::PermissionManifest manifest = application_manifest();
  EXPECT_FALSE(manifest.default_group.has_value());
  EXPECT_TRUE(manifest.groups.empty());

  // Listed in the order in which the manifest's map gives its keys, since the lists are compared
  // without sorting.
  const std::vector<std::string> expected = {
      "allow-app-lock-authenticate",
      "allow-app-lock-status",
      "allow-native-capabilities",
      "allow-queue-get",
      "allow-queue-list",
      "allow-queue-location",
      "allow-queue-put",
      "allow-queue-remove",
      "allow-queue-stats",
      "allow-report-probe",
      "allow-server-url",
      "deny-app-lock-authenticate",
      "deny-app-lock-status",
      "deny-native-capabilities",
      "deny-queue-get",
      "deny-queue-list",
      "deny-queue-location",
      "deny-queue-put",
      "deny-queue-remove",
      "deny-queue-stats",
      "deny-report-probe",
      "deny-server-url",
  };
  std::vector<std::string> identifiers;
  for (const auto& [key, entry] : manifest.permissions) {
    SCOPED_TRACE(key);
    identifiers.push_back(key);
    EXPECT_EQ(entry.identifier, key);
    const bool allow = key.starts_with("allow-");
    // An allow entry names its command on the allow side and leaves the deny side empty; a deny
    // entry does the reverse.
    const std::vector<std::string>& named = allow ? entry.allow_commands : entry.deny_commands;
    const std::vector<std::string>& other = allow ? entry.deny_commands : entry.allow_commands;
    // Has to stop the test on failure, because named[0] is read below.
    ASSERT_EQ(named.size(), 1u);
    EXPECT_TRUE(other.empty());
    // Builds the key again from the command, so a permission cannot carry another command's name:
    // "allow" with "queue_put" gives "allow-queue-put".
    EXPECT_EQ(webview::permission_identifier(allow ? "allow" : "deny", named[0]), key);
    EXPECT_FALSE(entry.scope_allow || entry.scope_deny || entry.platforms || entry.version);
  }
  EXPECT_EQ(identifiers, expected);
}

// Built without plugins, so everything found here comes from the application itself. With
// has_app_manifest set, its commands need a grant like any other.
TEST(AppAccessRules, CarryTheStaticGrantsAndCheckEveryApplicationCommand) {
  const webview::AccessRules rules = app_access_rules({});
  EXPECT_TRUE(rules.has_app_manifest);
  EXPECT_TRUE(rules.permission_manifests.contains(webview::kAppManifestKey));
  EXPECT_TRUE(rules.denied_grants.empty());
  EXPECT_TRUE(rules.command_scopes.empty());
  EXPECT_TRUE(rules.global_scopes.empty());

  std::vector<std::string> keys;
  for (const auto& [key, grants] : rules.allowed_grants) {
    SCOPED_TRACE(key);
    keys.push_back(key);
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<webview::LocalOrigin>(grants[0].origin));
    // "server_url" belongs to the main window and every other static grant to the probe window.
    EXPECT_EQ(grants[0].window_patterns,
              std::vector<std::string>{key == "server_url" ? "main" : "probe"});
    EXPECT_TRUE(grants[0].webview_patterns.empty());
    EXPECT_FALSE(grants[0].scope_id.has_value());
  }
  // Eight of the eleven commands have a static grant; queue_get and the two app-lock commands
  // depend on a capability added later. The extra parentheses keep the macro from splitting its
  // arguments at the commas inside the braces.
  EXPECT_EQ(keys, (std::vector<std::string>{"native_capabilities", "queue_list", "queue_location",
                                            "queue_put", "queue_remove", "queue_stats",
                                            "report_probe", "server_url"}));
}

TEST(AppAccessRules, KeepThePluginManifestsBesideTheApplicationsOwn) {
  PermissionManifests plugins;
  plugins["notification"].permissions["allow-notify"] =
      webview::PermissionEntry{.identifier = "allow-notify", .allow_commands = {"notify"}};
  // A plugin manifest under the application's key cannot replace the application's own.
  plugins[std::string(webview::kAppManifestKey)] = {};
  // Two manifests remain, the plugin's and the application's. The application's has 22
  // permissions, so the empty one passed in under its key did not survive.
  const webview::AccessRules rules = app_access_rules(std::move(plugins));
  EXPECT_EQ(rules.permission_manifests.size(), 2u);
  EXPECT_EQ(rules.permission_manifests.at("notification").permissions.size(), 1u);
  EXPECT_EQ(rules.permission_manifests.at(std::string(webview::kAppManifestKey)).permissions.size(),
            22u);
}

// Who may call what, with and without the runtime capability "hosted-app".
TEST(AppAccessRules, DecideWhoMayCallWhat) {
  // Each set lists all the commands this window and origin may call; any command left out must be
  // refused.
  struct Row {
    const char* window;
    const char* origin;
    std::set<std::string> without_hosted_app;
    std::set<std::string> with_hosted_app;
  };
  const std::set<std::string> hosted = {
      "native_capabilities", "queue_put",       "queue_list",
      "queue_get",           "queue_remove",    "queue_stats",
      "queue_location",      "app_lock_status", "app_lock_authenticate"};
  std::set<std::string> main_own_pages = hosted;
  // Not part of "hosted-app": this one comes from the static grant, which covers local pages only.
  // That is why the server's page gets nine commands and the own page ten.
  main_own_pages.insert("server_url");
  // Seven commands, all from static grants, so "hosted-app" changes nothing for this window.
  // queue_get is not among them.
  const std::set<std::string> probe = {"native_capabilities", "queue_list",   "queue_location",
                                       "queue_put",           "queue_remove", "queue_stats",
                                       "report_probe"};
  // Besides the real callers, the rows try near misses: another port or host, the origins "null"
  // and "", and labels that differ by case or by a suffix. Labels have to match exactly, so
  // "probe-2" and "Main" get nothing.
  const Row rows[] = {
      {"main", kOwnPage, {"server_url"}, main_own_pages},
      {"main", kServer, {}, hosted},
      {"main", "https://app.example:8443", {}, {}},
      {"main", "https://other.example", {}, {}},
      {"main", "null", {}, {}},
      {"main", "", {}, {}},
      {"probe", kOwnPage, probe, probe},
      {"probe", kServer, {}, {}},
      {"Probe", kOwnPage, {}, {}},
      {"probe-2", kOwnPage, {}, {}},
      {"Main", kOwnPage, {}, {}},
      {"main2", kServer, {}, {}},
      {"other", kOwnPage, {}, {}},
  };
  for (const bool with_hosted_app : {false, true}) {
    const std::unique_ptr<AccessAuthority> rules = authority(with_hosted_app);
    for (const Row& row : rows) {
      // Every command is tried in every row, 13 rows by 11 commands for each of the two
      // authorities, so an unwanted grant shows up as well as a missing one.
      for (const std::string_view command : kCommandNames) {
        SCOPED_TRACE(std::string(row.window) + " " + row.origin + " " + std::string(command) +
                     (with_hosted_app ? " with hosted-app" : ""));
        const std::set<std::string>& may =
            with_hosted_app ? row.with_hosted_app : row.without_hosted_app;
        EXPECT_EQ(allowed(*rules, command, row.window, row.origin),
                  may.contains(std::string(command)));
      }
    }
  }
}

// "hosted-app" resolves its five plugin permissions against the plugins' manifests: window "main"
// gets exactly their commands, on its own pages and the server's; nobody gets any other plugin
// command or a command of a name that only looks like one.
TEST(AppAccessRules, GrantThePluginCommandsOfHostedAppOnly) {
  // Five permissions give eight commands: the three for notifications and the one for dialogs
  // bring one each, and the file permission brings the four fs commands.
  const std::set<std::string> granted = {
      "plugin:notification|is_permission_granted", "plugin:notification|request_permission",
      "plugin:notification|notify", "plugin:dialog|save", "plugin:fs|write_file", "plugin:fs|open",
      "plugin:fs|write",
      // The fs plugin lets a page that may open a file close it.
      "plugin:fs|close"};
  // Covers commands of the same plugins that were not granted, plugins that were not named at all,
  // and misspellings: a missing plugin part, a wrong case, a trailing blank, another naming style
  // and the empty name.
  const char* const refused[] = {"plugin:dialog|open",
                                 "plugin:dialog|message",
                                 "plugin:dialog|confirm",
                                 "plugin:fs|read_file",
                                 "plugin:window|close",
                                 "plugin:event|listen",
                                 "plugin:notify",
                                 "plugin:notification|Notify",
                                 "queue_put ",
                                 "Queue_put",
                                 "serverUrl",
                                 ""};

  for (const bool with_hosted_app : {false, true}) {
    const std::unique_ptr<AccessAuthority> rules = authority(with_hosted_app);
    for (const std::string& command : granted) {
      SCOPED_TRACE(command + (with_hosted_app ? " with hosted-app" : ""));
      // Expected to equal the flag: loading the plugins' manifests grants nothing until the
      // capability is added.
      EXPECT_EQ(allowed(*rules, command, "main", kOwnPage), with_hosted_app);
      EXPECT_EQ(allowed(*rules, command, "main", kServer), with_hosted_app);
      EXPECT_FALSE(allowed(*rules, command, "probe", kOwnPage));
      EXPECT_FALSE(allowed(*rules, command, "main", "https://other.example"));
    }
    for (const char* command : refused) {
      SCOPED_TRACE(command);
      // Checked with and without the capability, so adding it must not widen access beyond the
      // list above.
      EXPECT_FALSE(allowed(*rules, command, "main", kOwnPage));
      EXPECT_FALSE(allowed(*rules, command, "main", kServer));
    }
  }
}

// Shows that a denial wins over an existing grant. The static rules let "probe" call queue_put
// although deny-queue-put is in the manifest; only a capability that names that permission turns
// the answer around.
TEST(AppAccessRules, DenyPermissionsExistButDenyNothingUnlessGranted) {
  const std::unique_ptr<AccessAuthority> rules = authority(false);
  // Without this starting point the refusal at the end would prove nothing.
  ASSERT_TRUE(allowed(*rules, "queue_put", "probe", kOwnPage));
  // Reuses the helper, then replaces the identifier and the window, so the denial reaches "probe"
  // and not "main".
  webview::Capability deny = hosted_app({"deny-queue-put"});
  deny.identifier = "deny-test";
  deny.windows = {"probe"};
  ASSERT_TRUE(rules->add_capability(deny).has_value());
  EXPECT_FALSE(allowed(*rules, "queue_put", "probe", kOwnPage));
}

}  // namespace
}  // namespace vorlan::context
