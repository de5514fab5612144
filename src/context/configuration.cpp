/*
 * Fills a fresh configuration record from the header's constants and a few values written here;
 * the context builder then reads the product name and version back out of it for the package
 * information.
 */
#include "context/configuration.h"

namespace vorlan::context {

webview::AppConfiguration app_configuration() {
  webview::AppConfiguration configuration;
  configuration.product_name = kProductName;
  configuration.executable_name = kExecutableName;
  configuration.app_version = kAppVersion;
  configuration.app_identifier = kAppIdentifier;
  configuration.content_security_policy = std::string(kContentSecurityPolicy);
  configuration.freeze_object_prototype = true;
  configuration.pages_dir = "../frontend";
  configuration.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"};
  return configuration;
}

}  // namespace vorlan::context
