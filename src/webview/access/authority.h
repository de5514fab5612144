#pragma once

// The access authority: decides whether one command call may reach its command.
//
// It starts from the static rules of the application context and takes runtime capabilities on
// top of them. Every method may be called from any thread: the grants sit behind one lock, held
// for the addition of a capability or for one check.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "webview/access/access_rules.h"
#include "webview/access/capability.h"

namespace vorlan::webview {

// Where a call comes from, as the engine reports it.
struct CallSite {
  std::string_view command_key{};  // "queue_put", or "plugin:{name}|{command}"
  // The calling page's origin, the text of the request's Origin header: "vorlan://localhost" for
  // the shell's own pages, "https://app.example" for a remote page, "null" or empty for an opaque
  // origin (which matches no grant).
  std::string_view origin{};
  std::string_view window_label{};
  std::string_view webview_label{};
};

// What the check resolved for an allowed call: the scopes of the grants that allowed it.
struct AccessList {
  std::vector<ResolvedScope> scopes{};
};

class AccessAuthority {
 public:
  // Compiles the static grants' patterns; a pattern that does not compile is an error.
  static std::expected<std::unique_ptr<AccessAuthority>, std::string> create(AccessRules rules);
  ~AccessAuthority();

  // Resolves every permission of the capability against the manifests (a group resolves to its
  // members), and records one grant per allowed or denied command, with the capability's windows,
  // web views and origins (its remote patterns and, when `local`, the shell's own pages). All or
  // nothing: an unknown manifest or permission, a malformed glob, a remote pattern that cannot be
  // read or an identifier already added refuses the whole capability with a message.
  std::expected<void, std::string> add_capability(const Capability& capability);

  // The check of one call. Application commands (keys without the "plugin:" prefix) are checked
  // only when the rules have `has_app_manifest`; otherwise they pass with an empty access list. A
  // call is allowed when some allowing grant under its key matches and no denying grant does;
  // a refusal carries the shell's message naming the command, window, web view and origin.
  std::expected<AccessList, std::string> check(const CallSite& call) const;

 private:
  struct Impl;
  explicit AccessAuthority(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlan::webview
