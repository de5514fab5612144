// Feeds arbitrary bytes to the URL pattern reader, and matches what it accepts against a few
// URLs: no crash, no sanitizer report, and matching ends in bounded time.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "url/url.h"
#include "url/url_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto pattern = vorlan::url::parse_url_pattern(input);
  if (!pattern) return 0;
  static const vorlan::url::Url urls[] = {
      *vorlan::url::parse_url("https://app.example/field/items/42?q=1#top"),
      *vorlan::url::parse_url("http://[::1]:8080/x"),
      *vorlan::url::parse_url("http://u:p@127.0.0.1:5173/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p"),
      *vorlan::url::parse_url("sc:opaque path?query#fragment"),
  };
  for (const auto& url : urls) (void)vorlan::url::url_pattern_matches(*pattern, url);
  return 0;
}
