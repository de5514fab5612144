/*
 * Turns permission rules and runtime capabilities into grants keyed by command, and answers
 * whether one call is let through by them. The static grants are compiled once in create;
 * add_capability later appends to the same two maps, allowed and denied, after resolving
 * permission names through the manifests. check looks the call's key up in both maps, filters by
 * origin and label, and lets a denial win. The maps, the scopes and the used identifiers share one
 * mutex, and patterns are compiled before it is taken.
 */
#include "webview/access/authority.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

#include "webview/access/glob.h"
#include "webview/access/remote_pattern.h"
#include "webview/protocol.h"

namespace vorlan::webview {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kThisPlatform = "linux";

// One way to reach a command: the origin must fit, and then one label pattern of either list is
// enough. The same type serves allowing and denying; the map that holds it decides which.
struct CompiledGrant {
  std::optional<detail::RemotePattern> remote;  // absent: the shell's own pages
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  // Key into the rules' command_scopes; without it the grant allows the command but adds nothing
  // to the access list.
  std::optional<std::size_t> scope_id;
};

using GrantMap = std::map<std::string, std::vector<CompiledGrant>, std::less<>>;

// Stops at the first pattern that does not compile and drops the ones done so far. An empty input
// gives an empty list, which matches no label.
std::expected<std::vector<GlobPattern>, std::string> compile_globs(
    const std::vector<std::string>& patterns) {
  std::vector<GlobPattern> compiled;
  compiled.reserve(patterns.size());
  for (const std::string& pattern : patterns) {
    auto glob = GlobPattern::compile(pattern);
    if (!glob) return std::unexpected(std::move(glob.error()));
    compiled.push_back(std::move(*glob));
  }
  return compiled;
}

std::expected<CompiledGrant, std::string> compile_grant(const CommandGrant& grant) {
  CompiledGrant compiled;
  if (const auto* remote = std::get_if<RemoteOrigin>(&grant.origin)) {
    auto pattern = detail::RemotePattern::compile(remote->pattern);
    if (!pattern) return std::unexpected(std::move(pattern.error()));
    compiled.remote = std::move(*pattern);
  }
  auto windows = compile_globs(grant.window_patterns);
  if (!windows) return std::unexpected(std::move(windows.error()));
  auto webviews = compile_globs(grant.webview_patterns);
  if (!webviews) return std::unexpected(std::move(webviews.error()));
  compiled.windows = std::move(*windows);
  compiled.webviews = std::move(*webviews);
  compiled.scope_id = grant.scope_id;
  return compiled;
}

// Entries appear only for keys with at least one grant, since the inner loop is what creates them.
// The command key is put in front of the pattern's error because the pattern alone would not tell
// which grant to look at.
std::expected<GrantMap, std::string> compile_grants(
    const std::map<std::string, std::vector<CommandGrant>, std::less<>>& grants) {
  GrantMap compiled;
  for (const auto& [key, list] : grants) {
    for (const CommandGrant& grant : list) {
      auto one = compile_grant(grant);
      if (!one) return std::unexpected("the grant of " + key + " cannot be used: " + one.error());
      compiled[key].push_back(std::move(*one));
    }
  }
  return compiled;
}

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const GlobPattern& pattern) { return pattern.matches(label); });
}

// Every page on the shell's own scheme is one of its own pages, whatever the host.
bool is_local_origin(std::string_view origin) {
  // The separator is tested as well as the scheme, so a longer scheme that merely begins with the
  // same letters is not local. An empty origin fails the first test.
  return origin.starts_with(kPageScheme) && origin.substr(kPageScheme.size()).starts_with("://");
}

bool grant_matches(const CompiledGrant& grant, const CallSite& call, bool local) {
  // Local and remote grants exclude each other: a grant with a pattern does not cover a local page
  // even if the pattern would match it, and a grant without one covers local pages alone.
  const bool origin_ok = grant.remote ? !local && grant.remote->matches_origin(call.origin) : local;
  if (!origin_ok) return false;
  // Either label suffices, so a grant for window "main" covers every web view in that window. With
  // both lists empty the grant matches nothing.
  return any_matches(grant.windows, call.window_label) ||
         any_matches(grant.webviews, call.webview_label);
}

// An absent list means every platform, but a list that is present and empty means none. Names are
// compared exactly, so "Linux" does not match.
bool platform_allowed(const std::optional<std::vector<std::string>>& platforms) {
  return !platforms ||
         std::find(platforms->begin(), platforms->end(), kThisPlatform) != platforms->end();
}

}  // namespace

struct AccessAuthority::Impl {
  // Guards the members below; mutable because check is const and still has to lock.
  mutable std::mutex mutex;
  AccessRules rules;  // manifests, scopes and the flag; the grants live compiled below
  GrantMap allowed;
  GrantMap denied;
  std::set<std::string, std::less<>> capabilities;

  // The permission entries that `id` stands for: the permission itself, or a group's members.
  std::expected<void, std::string> resolve(const PermissionManifest& manifest,
                                           std::string_view manifest_name, std::string_view name,
                                           std::set<std::string>& seen,
                                           std::vector<const PermissionEntry*>& out) const {
    // Each name is visited once per walk, which ends groups that contain each other and keeps an
    // entry reached through two groups from being listed twice. A repeated name is a success, not
    // an error.
    if (!seen.insert(std::string(name)).second) return {};
    const PermissionGroup* group = nullptr;
    if (name == "default" && manifest.default_group) group = &*manifest.default_group;
    // Looked up after the default group, so an explicit group called "default" replaces it. A
    // group also takes precedence over a permission of the same name.
    if (const auto found = manifest.groups.find(name); found != manifest.groups.end()) {
      group = &found->second;
    }
    if (group != nullptr) {
      for (const std::string& member : group->members) {
        if (auto resolved = resolve(manifest, manifest_name, member, seen, out); !resolved) {
          return resolved;
        }
      }
      return {};
    }
    const auto found = manifest.permissions.find(name);
    if (found == manifest.permissions.end()) {
      return std::unexpected("the permission " + std::string(name) + " is not in the manifest " +
                             std::string(manifest_name));
    }
    // The pointer refers into the manifest map, so it holds only while the rules stay unchanged;
    // add_capability keeps the lock for as long as it uses these pointers.
    out.push_back(&found->second);
    return {};
  }
};

AccessAuthority::AccessAuthority(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
AccessAuthority::~AccessAuthority() = default;

std::expected<std::unique_ptr<AccessAuthority>, std::string> AccessAuthority::create(
    AccessRules rules) {
  auto impl = std::make_unique<Impl>();
  auto allowed = compile_grants(rules.allowed_grants);
  if (!allowed) return std::unexpected(std::move(allowed.error()));
  auto denied = compile_grants(rules.denied_grants);
  if (!denied) return std::unexpected(std::move(denied.error()));
  impl->allowed = std::move(*allowed);
  impl->denied = std::move(*denied);
  // The compiled maps replace these lists, and later additions go only to the compiled ones, so
  // keeping the originals would leave a second, outdated set.
  rules.allowed_grants.clear();
  rules.denied_grants.clear();
  impl->rules = std::move(rules);
  // The constructor is private, which make_unique cannot call, hence the plain new.
  return std::unique_ptr<AccessAuthority>(new AccessAuthority(std::move(impl)));
}

// Works in two phases so that a refusal leaves nothing behind: first compile the patterns and
// resolve all permissions into local lists, then write to the shared maps.
std::expected<void, std::string> AccessAuthority::add_capability(const Capability& capability) {
  auto refuse = [&](std::string_view why) {
    return std::unexpected("the capability " + capability.identifier +
                           " was refused: " + std::string(why));
  };
  // Everything that can fail is done before the lock is taken for the addition itself.
  auto windows = compile_globs(capability.windows);
  if (!windows) return refuse(windows.error());
  auto webviews = compile_globs(capability.webviews);
  if (!webviews) return refuse(webviews.error());
  std::vector<detail::RemotePattern> remotes;
  for (const std::string& pattern : capability.remote_urls) {
    auto remote = detail::RemotePattern::compile(pattern);
    if (!remote) return refuse(remote.error());
    remotes.push_back(std::move(*remote));
  }

  // Held to the end of the method: the duplicate test, the entry pointers and the choice of scope
  // ids all depend on no other addition coming between.
  std::lock_guard lock(impl_->mutex);
  if (impl_->capabilities.contains(capability.identifier)) {
    return refuse("a capability with this identifier was added before");
  }

  // Resolve every permission to its entries, keeping the command keys' prefix with each.
  struct Resolved {
    std::string plugin;
    const PermissionEntry* entry;
  };
  std::vector<Resolved> entries;
  for (const PermissionId& id : capability.permissions) {
    // An identifier without a plugin prefix belongs to the application's own manifest, which is
    // stored under a reserved key beside the plugins' manifests.
    const std::string manifest_name(id.plugin().value_or(kAppManifestKey));
    const auto manifest = impl_->rules.permission_manifests.find(manifest_name);
    if (manifest == impl_->rules.permission_manifests.end()) {
      return refuse("the permission " + std::string(id.text()) +
                    " names no known permission manifest");
    }
    std::vector<const PermissionEntry*> found;
    // Starts afresh for each permission, so an entry named by two permissions of the capability is
    // recorded twice; that does not change whether a call is allowed.
    std::set<std::string> seen;
    if (auto resolved =
            impl_->resolve(manifest->second, manifest_name, id.local_name(), seen, found);
        !resolved) {
      return refuse("the permission " + std::string(id.text()) + " is not known (" +
                    resolved.error() + ")");
    }
    for (const PermissionEntry* entry : found) {
      entries.push_back(Resolved{std::string(id.plugin().value_or("")), entry});
    }
  }

  // From here on nothing fails: record the grants.
  impl_->capabilities.insert(capability.identifier);
  // The identifier is recorded by now, so a capability for another platform succeeds, grants
  // nothing and still uses up its name.
  if (!platform_allowed(capability.platforms)) return {};
  // Builds one grant per origin the capability covers: with `local` set and two remote patterns it
  // returns three, with neither it returns none. Each grant gets its own copy of the globs.
  auto grants_for = [&](std::optional<std::size_t> scope_id) {
    std::vector<CompiledGrant> grants;
    auto base = [&] {
      CompiledGrant grant;
      grant.windows = *windows;
      grant.webviews = *webviews;
      grant.scope_id = scope_id;
      return grant;
    };
    if (capability.local) grants.push_back(base());
    for (const detail::RemotePattern& remote : remotes) {
      CompiledGrant grant = base();
      grant.remote = remote;
      grants.push_back(std::move(grant));
    }
    return grants;
  };
  for (const Resolved& resolved : entries) {
    const PermissionEntry& entry = *resolved.entry;
    if (!platform_allowed(entry.platforms)) continue;
    std::optional<std::size_t> scope_id;
    if (entry.scope_allow || entry.scope_deny) {
      // The next id is one above the highest in the ordered map, so with keys 0 and 4 the new one
      // is 5 and no existing scope, static or added, is overwritten. All commands of the entry
      // share this one scope.
      const std::size_t id =
          impl_->rules.command_scopes.empty() ? 0 : impl_->rules.command_scopes.rbegin()->first + 1;
      impl_->rules.command_scopes[id] =
          ResolvedScope{entry.scope_allow.value_or(std::vector<std::string>{}),
                        entry.scope_deny.value_or(std::vector<std::string>{})};
      scope_id = id;
    }
    auto key_of = [&](const std::string& command) {
      return resolved.plugin.empty() ? command : plugin_command_key(resolved.plugin, command);
    };
    for (const std::string& command : entry.allow_commands) {
      auto grants = grants_for(scope_id);
      auto& list = impl_->allowed[key_of(command)];
      std::move(grants.begin(), grants.end(), std::back_inserter(list));
    }
    // Denying grants carry the scope id too, but check reads scopes from the allowing ones only: a
    // matching denial refuses the call whatever its scope says.
    for (const std::string& command : entry.deny_commands) {
      auto grants = grants_for(scope_id);
      auto& list = impl_->denied[key_of(command)];
      std::move(grants.begin(), grants.end(), std::back_inserter(list));
    }
  }
  return {};
}

std::expected<AccessList, std::string> AccessAuthority::check(const CallSite& call) const {
  const bool plugin_command = call.command_key.starts_with(kPluginPrefix);
  std::lock_guard lock(impl_->mutex);
  // This return comes before both maps are read, so without an application manifest even a denying
  // grant under an application key has no effect.
  if (!plugin_command && !impl_->rules.has_app_manifest) return AccessList{};

  const bool local = is_local_origin(call.origin);
  auto matching = [&](const GrantMap& grants) {
    // Pointers into the map's vectors, which an addition could reallocate; they stay valid because
    // the lock is held until check returns.
    std::vector<const CompiledGrant*> found;
    if (const auto list = grants.find(call.command_key); list != grants.end()) {
      for (const CompiledGrant& grant : list->second) {
        if (grant_matches(grant, call, local)) found.push_back(&grant);
      }
    }
    return found;
  };
  const std::vector<const CompiledGrant*> denied = matching(impl_->denied);
  const std::vector<const CompiledGrant*> allowed = matching(impl_->allowed);
  // One denial outweighs any number of allowing grants, and a key without grants is refused as
  // well.
  if (!denied.empty() || allowed.empty()) {
    return std::unexpected(
        "command " + std::string(call.command_key) + " is not allowed for window \"" +
        std::string(call.window_label) + "\" and web view \"" + std::string(call.webview_label) +
        "\" on origin " + (call.origin.empty() ? std::string("(none)") : std::string(call.origin)));
  }
  AccessList access;
  for (const CompiledGrant* grant : allowed) {
    if (!grant->scope_id) continue;
    if (const auto scope = impl_->rules.command_scopes.find(*grant->scope_id);
        scope != impl_->rules.command_scopes.end()) {
      // Copied, so the result outlives the lock. If two remote patterns of one capability both
      // match the page, their shared scope appears twice.
      access.scopes.push_back(scope->second);
    }
  }
  return access;
}

}  // namespace vorlan::webview
