#pragma once

// The shell's own pages as the program carries them: each page one Brotli stream under its key
// ("/index.html"), with the policy sources that let its inline script run. Constant data, made at
// build time from frontend/ (tools/page_table_gen); the web-view shell serves it through the asset
// provider interface.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "webview/pages/assets.h"

namespace vorlan::context {

// One content-security-policy source of a page: "'sha256-…'" (with its quotes) and the directive
// it belongs in.
struct PageHash {
  webview::CspDirective directive{};
  std::string_view source{};
};

// A page under its key, as one Brotli stream.
struct StoredPage {
  std::string_view key{};
  std::span<const std::uint8_t> stream{};
};

// The policy sources of the page under `key`.
struct PageHashes {
  std::string_view key{};
  std::span<const PageHash> hashes{};
};

// The page table. It refers to its data and owns nothing; the data must outlive it (the
// generated tables are static). Every operation may run on any thread at the same time.
class BuiltInPages final : public webview::AssetProvider {
 public:
  BuiltInPages(std::span<const StoredPage> pages, std::span<const PageHash> shared_hashes,
               std::span<const PageHashes> page_hashes)
      : pages_(pages), shared_hashes_(shared_hashes), page_hashes_(page_hashes) {}

  // Nothing to prepare: the pages are in the program.
  void prepare(const webview::AppHandle& app) override;
  // The page under exactly `key` (bytes compared as they are), decoded anew on every call; nothing
  // when no page has that key or its stream does not decode.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  // Every page once, in table order, with its bytes as stored (compressed).
  std::vector<webview::StoredAsset> iterate() const override;
  // The sources for every page, then those of the page under `key` (none for an unknown key).
  std::vector<webview::CspHash> csp_hashes(std::string_view key) const override;

 private:
  std::span<const StoredPage> pages_;
  std::span<const PageHash> shared_hashes_;
  std::span<const PageHashes> page_hashes_;
};

// The pages of frontend/, built into the program (defined in the generated source).
BuiltInPages built_in_pages();

}  // namespace vorlan::context
