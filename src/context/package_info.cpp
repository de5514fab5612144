/*
 * Builds the package record from the configuration, parsing the version text first so that a
 * malformed one panics before any record is made.
 */
#include "context/package_info.h"

#include <expected>

#include "context/semantic_version.h"
#include "panic/panic.h"

namespace vorlan::context {

webview::AppPackageInfo app_package_info(const webview::AppConfiguration& configuration) {
  std::expected<webview::SemanticVersion, std::string> version =
      parse_semantic_version(configuration.app_version);
  // The record below reads *version, so a failed parse must not get past this line.
  if (!version) vorlan::panic(version.error());
  return webview::AppPackageInfo{
      .name = configuration.product_name,
      .version = std::move(*version),
      .authors = "",
      .package_description = kPackageDescription,
      .package_name = kPackageName,
  };
}

}  // namespace vorlan::context
