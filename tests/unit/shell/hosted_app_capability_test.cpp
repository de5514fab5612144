// The runtime capability of the hosted origin: its remote pattern, its permissions, and what the
// access authority grants with it.

#include "shell/hosted_app_capability.h"

#include <gtest/gtest.h>

#include "context/access_rules.h"
#include "shell/server_url.h"
#include "shell_fixture.h"
#include "webview/access/authority.h"
#include "webview/plugins/plugins.h"

namespace vorlan::shell {
namespace {

url::Url parsed(std::string_view text) {
  auto url = url::parse_url(text);
  EXPECT_TRUE(url) << text;
  return *url;
}

TEST(HostedAppPattern, TheServersOriginAndEveryPath) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"https://app.example", "https://app.example/*"},
      {"HTTPS://App.Example:443/field/?q=1#top", "https://app.example/*"},
      {"http://localhost:5173", "http://localhost:5173/*"},
      {"http://127.0.0.1", "http://127.0.0.1/*"},
      {"http://127.1:80/x", "http://127.0.0.1/*"},
      {"https://bücher.example", "https://xn--bcher-kva.example/*"},
      {"https://user:secret@app.example/", "https://app.example/*"},
      // The syntax characters of URL patterns in the host are escaped.
      {"http://[::1]:8080", "http://[\\:\\:1]:8080/*"},
      {"https://*.example", "https://\\*.example/*"},
      {"https://a+b(c){d}.example", "https://a\\+b\\(c\\)\\{d\\}.example/*"},
  };
  for (const auto& [server, pattern] : rows) {
    EXPECT_EQ(hosted_app_remote_pattern(parsed(server)), pattern) << server;
  }
}

TEST(HostedAppCapability, TheRecord) {
  const webview::Capability capability = hosted_app_capability(parsed("https://app.example/x"));
  EXPECT_EQ(capability.identifier, "hosted-app");
  EXPECT_EQ(capability.description, "");
  EXPECT_EQ(capability.remote_urls, std::vector<std::string>{"https://app.example/*"});
  EXPECT_TRUE(capability.local);
  EXPECT_EQ(capability.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(capability.webviews.empty());
  EXPECT_FALSE(capability.platforms);
  const std::vector<std::string> expected = {
      "allow-native-capabilities",
      "allow-queue-put",
      "allow-queue-list",
      "allow-queue-get",
      "allow-queue-remove",
      "allow-queue-stats",
      "allow-queue-location",
      "allow-app-lock-status",
      "allow-app-lock-authenticate",
      "notification:allow-is-permission-granted",
      "notification:allow-request-permission",
      "notification:allow-notify",
      "dialog:allow-save",
      "fs:allow-write-file",
  };
  std::vector<std::string> permissions;
  for (const webview::PermissionId& permission : capability.permissions) {
    permissions.emplace_back(permission.text());
  }
  EXPECT_EQ(permissions, expected);
  EXPECT_EQ(std::vector<std::string>(HOSTED_APP_PERMISSIONS.begin(), HOSTED_APP_PERMISSIONS.end()),
            expected);
}

// The rules the program runs with: the application's manifest and the plugins' beside it.
webview::AccessRules rules() {
  return context::app_access_rules(webview::plugins::plugin_permission_manifests());
}

bool allowed(const webview::AccessAuthority& authority, std::string_view key,
             std::string_view origin, std::string_view window = "main") {
  return authority
      .check(webview::CallSite{
          .command_key = key, .origin = origin, .window_label = window, .webview_label = window})
      .has_value();
}

TEST(HostedAppCapability, GrantsTheServersOriginAndTheOwnPagesInMainOnly) {
  auto authority = webview::AccessAuthority::create(rules());
  ASSERT_TRUE(authority) << authority.error();
  ASSERT_TRUE(
      (*authority)->add_capability(hosted_app_capability(parsed("http://localhost:5173/app"))));
  const auto& a = **authority;

  for (std::string_view command :
       {"native_capabilities", "queue_put", "queue_list", "queue_get", "queue_remove",
        "queue_stats", "queue_location", "app_lock_status", "app_lock_authenticate",
        "plugin:notification|notify", "plugin:dialog|save", "plugin:fs|write_file",
        "plugin:fs|open", "plugin:fs|write", "plugin:fs|close"}) {
    EXPECT_TRUE(allowed(a, command, "http://localhost:5173")) << command;
    EXPECT_TRUE(allowed(a, command, "vorlan://localhost")) << command;
    EXPECT_FALSE(allowed(a, command, "http://localhost:5173", "probe")) << command;
    EXPECT_FALSE(allowed(a, command, "http://localhost:5174")) << command;
    EXPECT_FALSE(allowed(a, command, "https://localhost:5173")) << command;
    EXPECT_FALSE(allowed(a, command, "null")) << command;
  }
  for (std::string_view command : {"server_url", "report_probe", "plugin:dialog|open",
                                   "plugin:dialog|message", "plugin:fs|read_file"}) {
    EXPECT_FALSE(allowed(a, command, "http://localhost:5173")) << command;
  }
}

TEST(HostedAppCapability, AnIpv6ServerGetsItsCapability) {
  // Left unescaped, the colons of "[::1]" would begin named groups and the pattern would be
  // refused.
  auto authority = webview::AccessAuthority::create(rules());
  ASSERT_TRUE(authority);
  const auto added =
      (*authority)->add_capability(hosted_app_capability(*check_server_url("http://[::1]:8080")));
  ASSERT_TRUE(added) << added.error();
  EXPECT_TRUE(allowed(**authority, "queue_put", "http://[::1]:8080"));
  EXPECT_FALSE(allowed(**authority, "queue_put", "http://[::1]:8081"));
  EXPECT_FALSE(allowed(**authority, "queue_put", "http://[::2]:8080"));
}

TEST(HostedAppCapability, AWildcardInTheHostIsTakenLiterally) {
  auto authority = webview::AccessAuthority::create(rules());
  ASSERT_TRUE(authority);
  ASSERT_TRUE((*authority)->add_capability(hosted_app_capability(parsed("https://*.example"))));
  EXPECT_TRUE(allowed(**authority, "queue_put", "https://*.example"));
  EXPECT_FALSE(allowed(**authority, "queue_put", "https://evil.example"));
}

TEST(HostedAppCapability, ARefusalIsOneLineAndGrantsNothing) {
  // An application without manifests: no permission of the capability resolves.
  testing::TestApp app;
  app.build(webview::Builder{});
  ::testing::internal::CaptureStderr();
  add_hosted_app_capability(app.handle(), parsed("https://app.example"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("VORLAN: the hosted-app capability was refused: ")) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(err.ends_with("\n"));
}

}  // namespace
}  // namespace vorlan::shell
