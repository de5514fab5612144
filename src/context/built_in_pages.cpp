/*
 * Answers page requests from constant tables, walking them from the start on each call: get
 * decodes the stream it finds, iterate hands the streams over as stored, and csp_hashes joins the
 * shared sources with the page's own.
 */
#include "context/built_in_pages.h"

#include "context/brotli_stream.h"

namespace vorlan::context {

void BuiltInPages::prepare(const webview::AppHandle&) {}

std::optional<std::vector<std::uint8_t>> BuiltInPages::get(std::string_view key) const {
  for (const StoredPage& page : pages_) {
    // The first row with the key decides: if its stream does not decode, no later row is tried.
    if (page.key == key) return decode_brotli_stream(page.stream);
  }
  return std::nullopt;
}

std::vector<webview::StoredAsset> BuiltInPages::iterate() const {
  std::vector<webview::StoredAsset> assets;
  assets.reserve(pages_.size());
  for (const StoredPage& page : pages_) assets.push_back({page.key, page.stream});
  return assets;
}

std::vector<webview::CspHash> BuiltInPages::csp_hashes(std::string_view key) const {
  std::vector<webview::CspHash> sources;
  for (const PageHash& hash : shared_hashes_) {
    sources.push_back({hash.directive, std::string(hash.source)});
  }
  for (const PageHashes& page : page_hashes_) {
    // Unlike get, the walk goes on after a match, so several rows under one key would all add
    // their sources.
    if (page.key != key) continue;
    for (const PageHash& hash : page.hashes) {
      sources.push_back({hash.directive, std::string(hash.source)});
    }
  }
  return sources;
}

}  // namespace vorlan::context
