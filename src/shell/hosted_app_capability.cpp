/*
 * Builds the capability that grants window "main" the hosted application's permissions on pages of
 * the accepted server's origin, and adds it to the application's authority. The server URL is
 * reduced to its origin, so its path and query play no part in the pattern.
 */
#include "shell/hosted_app_capability.h"

#include "panic/panic.h"
#include "shell/diagnostics.h"
#include "url/host.h"
#include "url/origin.h"

namespace vorlan::shell {

namespace {

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  for (const char c : input) {
    // These characters have a meaning in URL patterns; escaped, they match only themselves. The
    // IPv6 host [::1] becomes [\:\:1].
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

}  // namespace

std::string hosted_app_remote_pattern(const url::Url& server) {
  const url::Origin origin = url::origin_of(server);
  const auto* tuple = std::get_if<url::TupleOrigin>(&origin);
  // An accepted server URL is http or https, whose origin is always a tuple.
  if (tuple == nullptr) return url::serialize_origin(origin) + "/*";
  // The serialisation's separators stay as they are; the host's own characters are escaped.
  std::string pattern =
      tuple->scheme + "://" + escape_pattern_string(url::serialize_host(tuple->host));
  if (tuple->port != url::default_port(tuple->scheme)) pattern += ":" + std::to_string(tuple->port);
  return pattern + "/*";
}

webview::Capability hosted_app_capability(const url::Url& server) {
  webview::Capability capability{
      .identifier = std::string(kHostedAppCapability),
      .description = "",
      .remote_urls = {hosted_app_remote_pattern(server)},
      .local = true,
      .windows = {"main"},
  };
  for (const std::string_view identifier : HOSTED_APP_PERMISSIONS) {
    auto permission = webview::PermissionId::parse(identifier);
    // A malformed identifier stops the build with a panic instead of yielding a capability that
    // lacks a permission.
    if (!permission) panic("a hosted-app permission is malformed: " + permission.error());
    capability.permissions.push_back(std::move(*permission));
  }
  return capability;
}

void add_hosted_app_capability(const webview::AppHandle& app, const url::Url& server) {
  auto added = app.authority().add_capability(hosted_app_capability(server));
  // A refusal is only written to standard error; the caller gets no sign of it and carries on.
  if (!added) {
    write_diagnostic("the hosted-app capability was refused: " + added.error());
  }
}

}  // namespace vorlan::shell
