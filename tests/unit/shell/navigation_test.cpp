// The navigation policy of the "main" window, rule by rule, with and without a server URL.

#include "shell/navigation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorlan::shell {
namespace {

std::optional<url::Url> server(std::string_view text) {
  auto parsed = url::parse_url(text);
  EXPECT_TRUE(parsed) << text;
  return *parsed;
}

struct Row {
  std::string_view candidate;
  bool allowed;
};

void check_rows(const std::optional<url::Url>& server_url, std::initializer_list<Row> rows) {
  for (const Row& row : rows) {
    auto candidate = url::parse_url(row.candidate);
    ASSERT_TRUE(candidate) << row.candidate;
    EXPECT_EQ(allow_navigation(*candidate, server_url), row.allowed) << row.candidate;
  }
}

TEST(Navigation, LocalOriginOnlyTheLauncherAndTheNoCopyPage) {
  for (const auto& server_url : {server("https://app.example"), std::optional<url::Url>{}}) {
    check_rows(server_url, {
                               {"vorlan://localhost/index.html", true},
                               {"vorlan://localhost/", true},
                               {"vorlan://localhost", true},
                               {"vorlan://localhost/index.html?x=1#top", true},
                               {"vorlan://any.host:99/", true},
                               {"vorlan:", true},
                               {"vorlan://localhost/probe.html", false},
                               {"vorlan://localhost/index.htm", false},
                               {"vorlan://localhost/INDEX.html", false},
                               {"vorlan://localhost/a/index.html", false},
                               {"vorlan://localhost/sw.js", false},
                               {"vorlan://localhost/no-copy.html", true},
                               {"vorlan://localhost/no-copy.html?x#y", true},
                               {"vorlan://localhost/no-copy", false},
                               {"vorlan://localhost/a/no-copy.html", false},
                               {"vorlan://localhost/unreachable.html", true},
                               {"vorlan://localhost/unreachable", false},
                               {"vorlan://localhost/stopped.html", true},
                               {"vorlan://localhost/stopped", false},
                           });
  }
}

// The system resolves every "*.localhost" to the loopback, where any local server may answer: the
// shell serves nothing there, so the launcher's address on that host is an origin like any other.
TEST(Navigation, TheLocalHostNameIsNoOwnPage) {
  for (const auto& server_url : {server("https://app.example"), std::optional<url::Url>{}}) {
    check_rows(server_url, {
                               {"http://vorlan.localhost/", false},
                               {"http://vorlan.localhost/index.html", false},
                               {"https://vorlan.localhost:8443/index.html#x", false},
                               {"http://vorlan.localhost:18121/?q", false},
                               {"http://vorlan.localhost:1", false},
                               {"http://sub.vorlan.localhost/", false},
                               {"ws://vorlan.localhost/", false},
                           });
  }
}

TEST(Navigation, AboutBlankOnlyExactly) {
  for (const auto& server_url : {server("https://app.example"), std::optional<url::Url>{}}) {
    check_rows(server_url, {
                               {"about:blank", true},
                               {"ABOUT:blank", true},  // the parser lowers the scheme
                               {"about:blank?x", false},
                               {"about:blank#x", false},
                               {"about:srcdoc", false},
                               {"about:Blank", false},
                           });
  }
}

TEST(Navigation, WithoutAServerNothingElse) {
  check_rows(std::nullopt, {
                               {"https://app.example/", false},
                               {"http://127.0.0.1:18100/", false},
                               {"data:text/html,hi", false},
                           });
}

TEST(Navigation, TheServersOriginWhateverThePath) {
  check_rows(server("https://app.example/field/?q=1#top"),
             {
                 {"https://app.example/", true},
                 {"https://app.example:443/other/path?x#y", true},
                 {"HTTPS://APP.EXAMPLE/field/", true},
                 {"http://app.example/", false},
                 {"https://app.example:8443/", false},
                 {"https://sub.app.example/", false},
                 {"https://app.example.evil/", false},
                 {"wss://app.example/", false},
                 {"blob:https://app.example/5c1f", true},
                 {"blob:https://evil.example/5c1f", false},
                 {"blob:nothing", false},
                 {"data:text/html,<p>hi", false},
                 {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false},
             });
}

TEST(Navigation, AddressHostsMatchAsAddresses) {
  check_rows(server("http://127.1:18100"), {
                                               {"http://127.0.0.1:18100/app", true},
                                               {"http://0x7f.0.0.1:18100/", true},
                                               {"http://127.0.0.1:18101/", false},
                                               {"http://localhost:18100/", false},
                                           });
  check_rows(server("http://[::1]:8080"), {
                                              {"http://[0:0:0:0:0:0:0:1]:8080/x", true},
                                              {"http://[::1]:8081/", false},
                                              {"http://[::2]:8080/", false},
                                          });
}

TEST(Navigation, AServerOnTheLocalHostNameIsTheServer) {
  check_rows(server("http://vorlan.localhost:8080"),
             {
                 {"http://vorlan.localhost:8080/probe.html", true},
                 {"http://vorlan.localhost:8080/index.html", true},
                 {"http://vorlan.localhost:8081/index.html", false},
             });
}

}  // namespace
}  // namespace vorlan::shell
