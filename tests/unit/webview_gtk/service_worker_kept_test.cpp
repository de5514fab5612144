// Which website data records, as the engine names them, cover a host's site.

#include "webview/gtk/service_worker_kept.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vorlan::webview::gtk {
namespace {

TEST(ServiceWorkerKept, RecordsNameTheSiteOfAHost) {
  struct Case {
    std::vector<std::string> names;
    std::string_view host;
    bool kept;
  };
  const Case cases[] = {
      {{}, "127.0.0.1", false},
      {{"127.0.0.1"}, "127.0.0.1", true},
      {{"localhost", "127.0.0.1"}, "127.0.0.1", true},
      {{"127.0.0.1"}, "127.0.0.2", false},
      {{"0.0.1"}, "127.0.0.1", false},  // an address has no parent
      {{"localhost"}, "localhost", true},
      {{"example.com"}, "example.com", true},
      {{"example.com"}, "app.example.com", true},  // the registrable domain names the site
      {{"vorlan.localhost"}, "app.vorlan.localhost", true},
      {{"xn--bcher-kva.example"}, "app.xn--bcher-kva.example", true},
      {{"example.com"}, "badexample.com", false},
      {{"app.example.com"}, "example.com", false},
      {{"example.com"}, "example.com.evil", false},
      {{""}, "example.com", false},
      // The engine names no record for an IPv6 host: nothing tells that none is kept.
      {{}, "[::1]", true},
  };
  for (const Case& one : cases) {
    const auto host = url::parse_host(one.host, false);
    ASSERT_TRUE(host) << one.host;
    EXPECT_EQ(names_site_of(one.names, *host), one.kept) << one.host;
  }
}

}  // namespace
}  // namespace vorlan::webview::gtk
