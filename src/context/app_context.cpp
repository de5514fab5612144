/*
 * Gathers the configuration, package information, icon, access rules and pages into one record,
 * built in place in the caller's slot; build_app_context supplies a local slot and moves the
 * record out of it.
 */
#include "context/app_context.h"

#include <memory>
#include <utility>

#include "context/access_rules.h"
#include "context/configuration.h"
#include "context/package_info.h"
#include "context/window_icon.h"
#include "webview/plugins/plugins.h"

namespace vorlan::context {

void generated_app_context(std::optional<webview::AppContext>& slot, BuiltInPages pages) {
  webview::AppConfiguration configuration = app_configuration();
  // Reads the name and version out of the configuration, so it must run before the configuration
  // is moved into the record below.
  webview::AppPackageInfo package_info = app_package_info(configuration);
  slot.emplace(webview::AppContext{
      .configuration = std::move(configuration),
      .package_info = std::move(package_info),
      .app_icon = std::nullopt,
      .window_icon = window_icon(),
      .access_rules = app_access_rules(webview::plugins::plugin_permission_manifests()),
      .page_provider = std::make_unique<BuiltInPages>(pages),
      .global_api_scripts = std::nullopt,
  });
}

webview::AppContext build_app_context(BuiltInPages pages) {
  std::optional<webview::AppContext> slot;
  generated_app_context(slot, pages);
  return std::move(*slot);
}

}  // namespace vorlan::context
