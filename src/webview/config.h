#pragma once

// The application context that the program hands to the builder: configuration, package
// information, icons, access rules and the provider of the shell's own pages. Built once, before
// the application; read-only afterwards.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webview/access/access_rules.h"
#include "webview/pages/assets.h"

namespace vorlan::webview {

// An image held elsewhere (program data): 4 bytes per pixel, red, green, blue, alpha, row by row.
// `rgba` must hold width * height * 4 bytes and outlive every window that shows it.
struct Image {
  std::span<const std::uint8_t> rgba{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The configuration record. Fields that a program leaves alone keep these defaults.
struct AppConfiguration {
  std::string product_name{};
  std::string executable_name{};
  std::string app_version{};
  // Reverse-domain identifier; the application data directory is named after it.
  std::string app_identifier{};
  // Policy of the shell's own pages; when absent they are served without a policy header.
  std::optional<std::string> content_security_policy{};
  // Puts "Object.freeze(Object.prototype)" at the head of every web view's start-up script.
  bool freeze_object_prototype = false;
  // Build time and packaging only; nothing at run time reads them.
  std::string pages_dir{};
  std::vector<std::string> bundle_icons{};
};

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre{};
  std::string build{};
};

struct AppPackageInfo {
  std::string name{};
  SemanticVersion version{};
  std::string authors{};
  std::string_view package_description{};  // program data, not copied
  std::string_view package_name{};         // program data, not copied
};

struct AppContext {
  AppConfiguration configuration{};
  AppPackageInfo package_info{};
  std::optional<std::span<const std::uint8_t>> app_icon{};
  // The icon of every window that has none of its own.
  std::optional<Image> window_icon{};
  AccessRules access_rules{};
  // Required: the application is not built without it.
  std::unique_ptr<AssetProvider> page_provider{};
  // Scripts placed in every web view after the bridge script; absent: none.
  std::optional<std::vector<std::string>> global_api_scripts{};
};

}  // namespace vorlan::webview
