#pragma once

// The package information: the product's name, its version read from the configuration's version
// text, and the package's own name and description.

#include <string_view>

#include "webview/config.h"

namespace vorlan::context {

inline constexpr std::string_view kPackageName = "vorlan-native";
inline constexpr std::string_view kPackageDescription =
    "VORLAN native shell: desktop (Windows, macOS, Linux) and mobile (Android, iOS)";

// `version` is `configuration.app_version` read as a semantic version; a text that does not read as
// one is a panic (the built-in text always does). The description and package name refer to
// program data.
webview::AppPackageInfo app_package_info(const webview::AppConfiguration& configuration);

}  // namespace vorlan::context
