/*
 * Builds an AccessAuthority from a small rule set, adds capabilities at run time and asks whether
 * a command may be called from an origin, a window and a webview. Static grants lie in the rules
 * from the start, while the permission manifests only define names that a capability can refer to.
 * Most tests create a fresh authority from shell_rules(), add a variant of hosted_app() and pass a
 * table of calls to expect_checks(). The remaining ones look at scopes, window and webview
 * patterns, and the syntax of permission identifiers.
 */
#include "webview/access/authority.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlan::webview {
namespace {

// The origin of the own pages, which grants with LocalOrigin and capabilities with `local` cover.
constexpr const char* kLocal = "vorlan://localhost";
// The remote origin that the URL pattern in hosted_app() matches.
constexpr const char* kServer = "https://app.example";

// Identifiers use hyphens where commands use underscores: "queue_put" becomes "allow-queue-put",
// while the command in the list keeps its underscore. Without the replacement a capability could
// not name the entry, since PermissionId::parse refuses underscores.
PermissionEntry allow(std::string command) {
  std::string id = "allow-" + command;
  std::replace(id.begin(), id.end(), '_', '-');
  return PermissionEntry{.identifier = id, .allow_commands = {command}};
}

// Follows the same naming, so "queue_put" gives "deny-queue-put", but lists the command as denied.
PermissionEntry deny(std::string command) {
  std::string id = "deny-" + command;
  std::replace(id.begin(), id.end(), '_', '-');
  return PermissionEntry{.identifier = id, .deny_commands = {command}};
}

// A small copy of the shell's rules: "server_url" for window "main" and the queue commands for
// window "probe", both on the own pages; a notification plugin with a default group.
AccessRules shell_rules() {
  AccessRules rules;
  // Makes the app's own commands subject to checks; with false, only plugin commands are checked.
  rules.has_app_manifest = true;
  PermissionManifest app;
  // These entries grant nothing by themselves. "queue_get" is defined here, yet it stays refused
  // until a capability names "allow-queue-get".
  for (const char* command : {"server_url", "queue_put", "queue_get", "report_probe"}) {
    app.permissions[allow(command).identifier] = allow(command);
    app.permissions[deny(command).identifier] = deny(command);
  }
  // The one permission with a scope, which check() must hand back with the grant.
  PermissionEntry scoped = allow("write_file");
  scoped.scope_allow = std::vector<std::string>{R"({"path":"$HOME/x"})"};
  app.permissions[scoped.identifier] = scoped;
  rules.permission_manifests[std::string(kAppManifestKey)] = app;

  // "show_other" is defined but left out of the default group, so a test can tell the group's
  // members from the plugin's whole list.
  PermissionManifest notification;
  for (const char* command : {"notify", "request_permission", "show_other"}) {
    notification.permissions[allow(command).identifier] = allow(command);
  }
  notification.default_group = PermissionGroup{
      .identifier = "default", .members = {"allow-notify", "allow-request-permission"}};
  // The group is its own only member, so resolving it would not end without a guard against
  // cycles.
  notification.groups["loop"] = PermissionGroup{.identifier = "loop", .members = {"loop"}};
  rules.permission_manifests["notification"] = notification;

  // Static grants are keyed by command and need no permission entry or capability. Each one holds
  // for the own pages and for the windows that its patterns name.
  rules.allowed_grants["server_url"].push_back(
      CommandGrant{.origin = LocalOrigin{}, .window_patterns = {"main"}});
  for (const char* command : {"queue_put", "report_probe"}) {
    rules.allowed_grants[command].push_back(
        CommandGrant{.origin = LocalOrigin{}, .window_patterns = {"probe"}});
  }
  return rules;
}

// Grants the permissions to two origins in window "main": the own pages through `local`, and the
// server through its URL pattern. The identifier is the same for each call, which matters when two
// of these go to one authority.
Capability hosted_app(std::vector<std::string> permissions) {
  Capability capability{.identifier = "hosted-app",
                        .remote_urls = {"https://app.example/*"},
                        .local = true,
                        .windows = {"main"}};
  for (const std::string& permission : permissions) {
    // value() throws on a malformed identifier, so the strings must be well formed. They may still
    // name a permission that does not exist, such as "allow-nope"; that is found only by
    // add_capability().
    capability.permissions.push_back(PermissionId::parse(permission).value());
  }
  return capability;
}

// One call and the answer wanted for it. The window label also serves as the webview label.
struct CheckCase {
  const char* command;
  const char* origin;
  const char* window;
  bool allowed;
};

// Asks the authority about each call and wants a refusal to name its command. EXPECT keeps going
// after a wrong answer, so one run shows each row that differs.
void expect_checks(const AccessAuthority& authority, const std::vector<CheckCase>& cases) {
  for (const CheckCase& c : cases) {
    // The label is passed twice, as window and as webview; tests that need the two to differ call
    // check() themselves.
    auto access = authority.check(CallSite{c.command, c.origin, c.window, c.window});
    EXPECT_EQ(access.has_value(), c.allowed)
        << c.command << " from " << c.origin << " in " << c.window;
    if (!access) {
      EXPECT_NE(access.error().find(c.command), std::string::npos) << access.error();
    }
  }
}

TEST(AccessAuthority, StaticGrantsAloneCoverOnlyTheOwnPagesOfTheirWindows) {
  auto authority = AccessAuthority::create(shell_rules()).value();
  // Origin and window must both fit the same grant. A pattern without wildcards matches the whole
  // label with its case, so "probe2", "Probe" and "xprobe" all miss "probe". The origins "null"
  // and "" count neither as own pages nor as a remote.
  expect_checks(*authority, {
                                {"server_url", kLocal, "main", true},
                                {"server_url", kLocal, "probe", false},
                                {"server_url", kServer, "main", false},
                                {"queue_put", kLocal, "probe", true},
                                {"queue_put", kLocal, "probe2", false},  // begins with "probe"
                                {"queue_put", kLocal, "Probe", false},
                                {"queue_put", kLocal, "xprobe", false},
                                {"queue_put", kServer, "probe", false},
                                {"queue_put", kLocal, "main", false},
                                {"queue_get", kLocal, "probe", false},
                                {"report_probe", kLocal, "probe", true},
                                {"queue_put", "null", "probe", false},
                                {"queue_put", "", "probe", false},
                            });
}

TEST(AccessAuthority, TheHostedCapabilityAddsItsOriginAndTheOwnPagesInItsWindowOnly) {
  auto authority = AccessAuthority::create(shell_rules()).value();
  ASSERT_TRUE(authority->add_capability(
      hosted_app({"allow-queue-put", "allow-queue-get", "notification:allow-notify"})));
  // Scheme, host and port must all fit the pattern: another port, http instead of https, or a
  // subdomain is refused. A plugin's command is checked under "plugin:notification|notify", so
  // granting it does not open an app command named "notify". "server_url" keeps its static grant
  // for the own pages, and the server does not gain it.
  expect_checks(*authority, {
                                {"queue_put", kServer, "main", true},
                                {"queue_put", kLocal, "main", true},
                                {"queue_get", kServer, "main", true},
                                {"queue_put", "https://app.example:8443", "main", false},
                                {"queue_put", "http://app.example", "main", false},
                                {"queue_put", "https://sub.app.example", "main", false},
                                {"queue_put", "https://evil.example", "main", false},
                                {"queue_put", "null", "main", false},
                                {"queue_get", kServer, "probe", false},
                                {"queue_get", kServer, "main-2", false},
                                {"server_url", kServer, "main", false},
                                {"report_probe", kServer, "main", false},
                                {"plugin:notification|notify", kServer, "main", true},
                                {"plugin:notification|show_other", kServer, "main", false},
                                {"notify", kServer, "main", false},    // the bare name is not it
                                {"server_url", kLocal, "main", true},  // static grants remain
                            });
}

TEST(AccessAuthority, ARefusedCapabilityGrantsNothing) {
  struct Case {
    // Each of these also carries the valid "allow-queue-get", so anything kept from a refused
    // capability would show in the checks below.
    Capability capability;
    const char* says;
  };
  Capability bad_pattern = hosted_app({"allow-queue-get"});
  // The brackets are not escaped here; the escaped spelling of this address is accepted in the
  // next test.
  bad_pattern.remote_urls = {"http://[::1]:8080/*"};
  Capability bad_glob = hosted_app({"allow-queue-get"});
  // The bracket opens a character set that is never closed, so the glob is malformed.
  bad_glob.windows = {"ma[in"};
  const Case cases[] = {
      {hosted_app({"allow-queue-get", "allow-nope"}), "allow-nope"},
      {hosted_app({"allow-queue-get", "nosuch:allow-x"}), "nosuch:allow-x"},
      {hosted_app({"allow-queue-get", "notification:allow-nope"}), "notification:allow-nope"},
      {bad_pattern, "http://[::1]:8080/*"},
      {bad_glob, "ma[in"},
  };
  for (const Case& c : cases) {
    // A new authority for each case, so that no case can depend on what an earlier one left
    // behind.
    auto authority = AccessAuthority::create(shell_rules()).value();
    auto added = authority->add_capability(c.capability);
    ASSERT_FALSE(added) << c.says;
    // The message must quote the offending permission, URL pattern or glob.
    EXPECT_NE(added.error().find(c.says), std::string::npos) << added.error();
    // Both origins that the capability would have opened are tried: adding is all or nothing.
    expect_checks(*authority,
                  {{"queue_get", kLocal, "main", false}, {"queue_get", kServer, "main", false}});
  }
}

TEST(AccessAuthority, AnEscapedIpv6PatternIsReadAndMatches) {
  auto authority = AccessAuthority::create(shell_rules()).value();
  Capability capability = hosted_app({"allow-queue-get"});
  capability.remote_urls = {"http://\\[\\:\\:1\\]\\:8080/*"};
  auto added = authority->add_capability(capability);
  ASSERT_TRUE(added) << added.error();
  expect_checks(*authority, {{"queue_get", "http://[::1]:8080", "main", true},
                             {"queue_get", "http://[::1]:8081", "main", false}});
}

TEST(AccessAuthority, ACapabilityIdentifierIsAddedOnce) {
  auto authority = AccessAuthority::create(shell_rules()).value();
  ASSERT_TRUE(authority->add_capability(hosted_app({"allow-queue-get"})));
  // Both capabilities are called "hosted-app", so the second is refused although its permission
  // differs. It neither replaces the first nor adds to it, and "queue_put" stays closed.
  EXPECT_FALSE(authority->add_capability(hosted_app({"allow-queue-put"})));
  expect_checks(*authority, {{"queue_put", kServer, "main", false}});
}

TEST(AccessAuthority, ADenyingGrantWinsOverAnAllowingOne) {
  auto authority = AccessAuthority::create(shell_rules()).value();
  ASSERT_TRUE(authority->add_capability(hosted_app({"allow-queue-put", "allow-queue-get"})));
  // Without remote URLs this capability concerns only the own pages.
  Capability denial{.identifier = "no-put", .local = true, .windows = {"main"}};
  denial.permissions.push_back(PermissionId::parse("deny-queue-put").value());
  // The denial comes second, so it must also take effect against a grant that is already in place.
  // It touches just its own command and origin: "queue_get" stays open, and so does "queue_put"
  // for the server.
  ASSERT_TRUE(authority->add_capability(denial));
  expect_checks(*authority, {{"queue_put", kLocal, "main", false},
                             {"queue_put", kServer, "main", true},  // the denial is local only
                             {"queue_get", kLocal, "main", true}});
}

TEST(AccessAuthority, GroupsResolveToTheirMembers) {
  auto authority = AccessAuthority::create(shell_rules()).value();
  // "notification:default" stands for the plugin's default group and opens its two members, but
  // not the third command of the manifest.
  ASSERT_TRUE(authority->add_capability(hosted_app({"notification:default"})));
  expect_checks(*authority, {{"plugin:notification|notify", kServer, "main", true},
                             {"plugin:notification|request_permission", kServer, "main", true},
                             {"plugin:notification|show_other", kServer, "main", false}});
  // A group that names itself ends without granting anything.
  auto again = AccessAuthority::create(shell_rules()).value();
  EXPECT_TRUE(again->add_capability(hosted_app({"notification:loop"})));
}

TEST(AccessAuthority, WebViewPatternsAndWindowGlobs) {
  auto authority = AccessAuthority::create(shell_rules()).value();
  // A capability can name windows and webviews. The calls below show that a match on either one is
  // enough.
  Capability capability{
      .identifier = "side", .local = true, .windows = {"tool-*"}, .webviews = {"side"}};
  capability.permissions.push_back(PermissionId::parse("allow-queue-get").value());
  ASSERT_TRUE(authority->add_capability(capability));
  // Takes the two labels separately, which expect_checks() cannot do.
  auto check = [&](const char* window, const char* webview) {
    return authority->check(CallSite{"queue_get", kLocal, window, webview}).has_value();
  };
  // Matches through the window glob alone, since "tool-1" is not the webview "side".
  EXPECT_TRUE(check("tool-1", "tool-1"));
  // Matches through the webview alone, since "main" does not fit "tool-*".
  EXPECT_TRUE(check("main", "side"));
  // The glob wants the hyphen, so the bare "tool" fits neither pattern.
  EXPECT_FALSE(check("tool", "tool"));
  EXPECT_FALSE(check("main", "main"));
}

TEST(AccessAuthority, WithoutAnAppManifestOnlyPluginCommandsAreChecked) {
  AccessRules rules = shell_rules();
  // The app's permissions and grants stay in the rules; only the flag changes. "queue_get" then
  // passes from a remote origin in an unnamed window, while the plugin command still needs a grant
  // and has none, as no capability was added.
  rules.has_app_manifest = false;
  auto authority = AccessAuthority::create(rules).value();
  expect_checks(*authority, {{"queue_get", kServer, "anything", true},
                             {"plugin:notification|notify", kLocal, "main", false}});
}

TEST(AccessAuthority, TheAccessListCarriesTheScopesOfTheGrant) {
  auto authority = AccessAuthority::create(shell_rules()).value();
  // The capability covers two origins and so yields two grants for "write_file". The check must
  // collect scopes only from the one that matches the caller.
  ASSERT_TRUE(authority->add_capability(hosted_app({"allow-write-file", "allow-queue-get"})));
  auto scoped = authority->check(CallSite{"write_file", kServer, "main", "main"});
  ASSERT_TRUE(scoped);
  ASSERT_EQ(scoped->scopes.size(), 1u);  // the server's grant; the own pages' does not match
  EXPECT_EQ(scoped->scopes[0].allow, std::vector<std::string>{R"({"path":"$HOME/x"})"});
  auto plain = authority->check(CallSite{"queue_get", kServer, "main", "main"});
  ASSERT_TRUE(plain);
  // A permission without a scope adds no empty entry, so the list itself is empty.
  EXPECT_TRUE(plain->scopes.empty());
}

TEST(AccessAuthority, ACapabilityForAnotherPlatformGrantsNothing) {
  auto authority = AccessAuthority::create(shell_rules()).value();
  Capability capability = hosted_app({"allow-queue-get"});
  // Adding still succeeds: a platform list that leaves out the running platform is no error, it
  // just makes the capability grant nothing.
  capability.platforms = std::vector<std::string>{"windows"};
  ASSERT_TRUE(authority->add_capability(capability));
  expect_checks(*authority, {{"queue_get", kServer, "main", false}});
}

TEST(PermissionId, WellFormedIdentifiers) {
  struct Case {
    const char* text;
    bool ok;
    // Null for an identifier without a plugin prefix, where plugin() must give nothing.
    const char* plugin;
    const char* local;
  };
  // Lower-case words joined by hyphens are accepted, with at most one plugin prefix before a
  // colon. A hyphen at either end, a second colon, or an empty half on either side of the colon is
  // refused.
  const Case cases[] = {
      {"allow-queue-put", true, nullptr, "allow-queue-put"},
      {"notification:allow-notify", true, "notification", "allow-notify"},
      {"fs:default", true, "fs", "default"},
      {"", false, nullptr, nullptr},
      {"Allow-x", false, nullptr, nullptr},
      {"allow_x", false, nullptr, nullptr},
      {"-allow", false, nullptr, nullptr},
      {"allow-", false, nullptr, nullptr},
      {"a:b:c", false, nullptr, nullptr},
      {":allow-x", false, nullptr, nullptr},
      {"fs:", false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    auto id = PermissionId::parse(c.text);
    ASSERT_EQ(id.has_value(), c.ok) << c.text;
    // A refused text has no identifier to look into.
    if (!c.ok) continue;
    EXPECT_EQ(id->local_name(), c.local);
    if (c.plugin) {
      EXPECT_EQ(id->plugin(), std::optional<std::string_view>(c.plugin));
    } else {
      EXPECT_FALSE(id->plugin());
    }
  }
  // The letters themselves are allowed, so it is the length that gets this one refused.
  EXPECT_FALSE(PermissionId::parse(std::string(117, 'a')));
}

}  // namespace
}  // namespace vorlan::webview
