#pragma once

// The runtime capability "hosted-app": what the hosted application may call, granted at start-up
// to the window "main" for the server's origin and the shell's own pages.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "context/app_commands.h"
#include "url/url.h"
#include "webview/access/capability.h"
#include "webview/app.h"

namespace vorlan::shell {

inline constexpr std::string_view kHostedAppCapability = "hosted-app";

// The plugin permissions that "hosted-app" names, after those of the application's own commands.
inline constexpr std::array<std::string_view, 5> kHostedAppPluginPermissions = {
    "notification:allow-is-permission-granted",
    "notification:allow-request-permission",
    "notification:allow-notify",
    "dialog:allow-save",
    "fs:allow-write-file",
};

// The capability's permissions, in order: the "allow-" permission of every command that the
// command table grants to "hosted-app", then the plugin permissions.
inline constexpr auto HOSTED_APP_PERMISSIONS = [] {
  std::array<std::string_view, context::kHostedAppCommandCount + kHostedAppPluginPermissions.size()>
      permissions{};
  auto next = std::ranges::transform(context::kHostedAppCommandPermissions, permissions.begin(),
                                     &context::PermissionText::view)
                  .out;
  std::ranges::copy(kHostedAppPluginPermissions, next);
  return permissions;
}();

// The serialised origin of `server`, with the URL Pattern syntax characters escaped so that the
// pattern matches that origin literally (an IPv6 host's colons, a "*" in a domain), then "/*".
std::string hosted_app_remote_pattern(const url::Url& server);

// The capability record for an accepted server URL.
webview::Capability hosted_app_capability(const url::Url& server);

// Adds the capability to the access authority. A refusal is reported on standard error as
// "VORLAN: the hosted-app capability was refused: <why>" and start-up goes on.
void add_hosted_app_capability(const webview::AppHandle& app, const url::Url& server);

}  // namespace vorlan::shell
