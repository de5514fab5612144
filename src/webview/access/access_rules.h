#pragma once

// The data of the access authority: permission manifests, the static grants of the application
// context and the has-app-manifest flag. Plain records: the program builds them with the
// application context; the authority (authority.h) compiles and checks them.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlan::webview {

// The key of the application's own manifest in `AccessRules::permission_manifests`. Permission
// identifiers without a prefix resolve there; "name:..." resolves in the manifest keyed "name".
inline constexpr std::string_view kAppManifestKey = "__app__";

// The command key of a plugin command: "plugin:{plugin}|{command}". An application command's key is
// its bare name.
std::string plugin_command_key(std::string_view plugin, std::string_view command);

// A command's permission identifier: `prefix` ("allow" or "deny"), "-", and the command's name
// with "-" for "_" ("allow-queue-put"). Usable at compile time, for constant lists of them.
constexpr std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string identifier(prefix);
  identifier += '-';
  for (const char c : command) identifier += c == '_' ? '-' : c;
  return identifier;
}

struct PermissionEntry {
  std::string identifier{};
  std::vector<std::string> allow_commands{};
  std::vector<std::string> deny_commands{};
  // Scope objects as compact JSON texts (for the file-system plugin: {"path":...}).
  std::optional<std::vector<std::string>> scope_allow{};
  std::optional<std::vector<std::string>> scope_deny{};
  // Operating systems the permission is limited to ("linux", "windows", ...); absent: all.
  std::optional<std::vector<std::string>> platforms{};
  std::optional<std::uint32_t> version{};
};

struct PermissionGroup {
  std::string identifier{};
  std::string description{};
  // Permission or group identifiers of the same manifest, without prefix.
  std::vector<std::string> members{};
};

struct PermissionManifest {
  std::optional<PermissionGroup> default_group{};  // named "default"
  std::map<std::string, PermissionEntry, std::less<>> permissions{};
  std::map<std::string, PermissionGroup, std::less<>> groups{};
};

// A manifest with an "allow-" and a "deny-" permission (permission_identifier) for each of
// `commands`, each naming that one command; no groups, no default.
PermissionManifest command_manifest(std::span<const std::string_view> commands);

// The calling page is one of the shell's own pages (served on its own scheme).
struct LocalOrigin {
  friend bool operator==(const LocalOrigin&, const LocalOrigin&) = default;
};
// The calling page's URL must match this URL pattern (a URL Pattern constructor string).
struct RemoteOrigin {
  std::string pattern{};
  friend bool operator==(const RemoteOrigin&, const RemoteOrigin&) = default;
};
using GrantOrigin = std::variant<LocalOrigin, RemoteOrigin>;

// One resolved grant of one command. A call matches it when its origin matches and either the
// calling window's label matches one of `window_patterns` or the calling web view's label matches
// one of `webview_patterns` (glob patterns, glob.h).
struct CommandGrant {
  GrantOrigin origin{};
  std::vector<std::string> window_patterns{};
  std::vector<std::string> webview_patterns{};
  std::optional<std::size_t> scope_id{};  // key into AccessRules::command_scopes
};

// Scope objects (compact JSON texts) that a grant carries to the command.
struct ResolvedScope {
  std::vector<std::string> allow{};
  std::vector<std::string> deny{};
};

struct AccessRules {
  std::map<std::string, PermissionManifest, std::less<>> permission_manifests{};
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed_grants{};
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied_grants{};
  std::map<std::size_t, ResolvedScope> command_scopes{};
  std::map<std::string, ResolvedScope, std::less<>> global_scopes{};  // per plugin
  // When set, every application command call is checked; plugin command calls always are.
  bool has_app_manifest = false;
};

}  // namespace vorlan::webview
