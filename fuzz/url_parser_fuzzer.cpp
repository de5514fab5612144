// Feeds arbitrary bytes to the URL parser, without a base and against one of a few bases. Besides
// what the sanitizers catch, it checks that the href of every parsed URL parses again to the same
// href, and that origins serialise.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/origin.h"
#include "url/url.h"

namespace {

using vorlan::url::Url;

void check_href_is_stable(std::string_view input, const Url& url) {
  const std::string href = vorlan::url::serialize_url(url);
  const auto again = vorlan::url::parse_url(href);
  if (!again) {
    std::fprintf(stderr, "input \"%.*s\" gave href \"%s\", which does not parse: %s\n",
                 static_cast<int>(input.size()), input.data(), href.c_str(),
                 std::string(vorlan::url::describe(again.error())).c_str());
    std::abort();
  }
  const std::string second = vorlan::url::serialize_url(*again);
  if (second != href) {
    std::fprintf(stderr, "input \"%.*s\" gave href \"%s\", which parses to \"%s\"\n",
                 static_cast<int>(input.size()), input.data(), href.c_str(), second.c_str());
    std::abort();
  }
  (void)vorlan::url::serialize_origin(vorlan::url::origin_of(url));
}

const Url& base_for(std::size_t choice) {
  static const Url bases[] = {
      *vorlan::url::parse_url("http://example.org/foo/bar?q#f"),
      *vorlan::url::parse_url("file:///C:/dir/file"),
      *vorlan::url::parse_url("sc://host/a/b"),
      *vorlan::url::parse_url("sc:opaque?q"),
      *vorlan::url::parse_url("https://u:p@[::1]:8443/"),
  };
  return bases[choice % std::size(bases)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = vorlan::url::parse_url(input)) check_href_is_stable(input, *url);
  if (auto url = vorlan::url::parse_url(input, base_for(size))) check_href_is_stable(input, *url);
  return 0;
}
