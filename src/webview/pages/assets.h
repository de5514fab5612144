#pragma once

// The asset provider: the store of the shell's own pages, as the program hands it in with the
// application context. The shell serves pages through it (page_server.h).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan::webview {

class AppHandle;

// The directive a content-security-policy source belongs in.
enum class CspDirective : std::uint64_t { script = 0, style = 1 };

// One source expression with its quotes, such as "'sha256-...='".
struct CspHash {
  CspDirective directive{};
  std::string source{};
};

// One stored asset: its key ("/index.html") and its bytes as stored (possibly compressed).
struct StoredAsset {
  std::string_view key{};
  std::span<const std::uint8_t> bytes{};
};

// get, iterate and csp_hashes may run on any thread at the same time; prepare runs once, on the
// main thread, when the event loop is ready and before the setup hook.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual void prepare(const AppHandle& app) = 0;
  // The asset's bytes, ready to serve, for a key with a leading "/"; nothing when the key is not
  // stored or its bytes cannot be decoded.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  // Every stored asset once, in a fixed order.
  virtual std::vector<StoredAsset> iterate() const = 0;
  // The sources for the page's policy: those for every page first, then the page's own.
  virtual std::vector<CspHash> csp_hashes(std::string_view key) const = 0;
};

}  // namespace vorlan::webview
