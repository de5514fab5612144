/*
 * Checks the program's built-in values and the record gathered from them: configuration, content
 * security policy, package data, access rules, pages and icons. The first two tests read
 * app_configuration() directly, while the other two pass built_in_pages() to build_app_context()
 * and examine the context it returns. The icon test also reads image files below VORLAN_ICONS_DIR,
 * so it needs those files on disk when it runs.
 */
#include "context/app_context.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "context/configuration.h"
#include "webview/access/authority.h"
#include "webview/pages/csp.h"

namespace vorlan::context {
namespace {

TEST(Configuration, HoldsTheBuiltInValues) {
  const webview::AppConfiguration configuration = app_configuration();
  EXPECT_EQ(configuration.product_name, "VORLAN");
  EXPECT_EQ(configuration.executable_name, "vorlan-desktop");
  EXPECT_EQ(configuration.app_version, "0.1.0");
  EXPECT_EQ(configuration.app_identifier, "com.vorlan.desktopshell");
  EXPECT_EQ(configuration.app_identifier.size(), 23u);
  EXPECT_TRUE(configuration.freeze_object_prototype);
  EXPECT_EQ(configuration.pages_dir, "../frontend");
  EXPECT_EQ(
      configuration.bundle_icons,
      (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}));
}

TEST(Configuration, PolicyHasTheTwelveDirectivesInOrder) {
  const webview::AppConfiguration configuration = app_configuration();
  ASSERT_TRUE(configuration.content_security_policy.has_value());
  const std::string& policy = *configuration.content_security_policy;
  EXPECT_EQ(policy,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src "
            "'self' data:; font-src 'self' data:; connect-src 'self' ipc: https: "
            "http://localhost:* http://127.0.0.1:* http://10.0.2.2:*; worker-src 'self' blob:; "
            "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'; "
            "frame-src 'none'");
  // The 348 characters of a bridge with a 20-character http origin, less that origin and its space.
  EXPECT_EQ(policy.size(), 348u - 21u);

  // Parsing the policy and serializing it again must give the same text, so the built-in string
  // has to be in the serializer's own form: directive order, source order and separators all
  // survive the round trip.
  const webview::CspPolicy parsed = webview::parse_csp(policy);
  std::vector<std::string> names;
  for (const webview::CspPolicyDirective& directive : parsed) names.push_back(directive.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"default-src", "script-src", "style-src", "img-src",
                                      "font-src", "connect-src", "worker-src", "object-src",
                                      "base-uri", "form-action", "frame-ancestors", "frame-src"}));
  EXPECT_EQ(webview::serialize_csp(parsed), policy);
}

TEST(AppContext, GathersTheWholeRecord) {
  const webview::AppContext context = build_app_context(built_in_pages());
  EXPECT_EQ(context.configuration.app_identifier, "com.vorlan.desktopshell");

  const webview::AppPackageInfo& package = context.package_info;
  EXPECT_EQ(package.name, "VORLAN");
  EXPECT_EQ(package.version.major, 0u);
  EXPECT_EQ(package.version.minor, 1u);
  EXPECT_EQ(package.version.patch, 0u);
  EXPECT_EQ(package.version.pre, "");
  EXPECT_EQ(package.version.build, "");
  EXPECT_EQ(package.authors, "");
  EXPECT_EQ(package.package_description,
            "VORLAN native shell: desktop (Windows, macOS, Linux) and mobile (Android, iOS)");
  EXPECT_EQ(package.package_description.size(), 78u);
  EXPECT_EQ(package.package_name, "vorlan-native");

  EXPECT_FALSE(context.app_icon.has_value());
  EXPECT_FALSE(context.global_api_scripts.has_value());
  ASSERT_TRUE(context.window_icon.has_value());
  EXPECT_EQ(context.window_icon->width, 32u);
  EXPECT_EQ(context.window_icon->height, 32u);
  // Four bytes a pixel with no padding between rows: 32 * 32 * 4 = 4096.
  EXPECT_EQ(context.window_icon->rgba.size(), 4096u);

  EXPECT_TRUE(context.access_rules.has_app_manifest);
  EXPECT_EQ(context.access_rules.allowed_grants.size(), 8u);
  // The count alone does not show that the rules can be used; building an authority from them
  // shows that it accepts the whole set.
  EXPECT_TRUE(webview::AccessAuthority::create(context.access_rules).has_value());

  ASSERT_NE(context.page_provider, nullptr);
  const auto launcher = context.page_provider->get("/index.html");
  ASSERT_TRUE(launcher.has_value());
  EXPECT_NE(std::string(launcher->begin(), launcher->end()).find("<title>VORLAN</title>"),
            std::string::npos);
}

// The window icon and the packaging icons are one drawing: the 32 x 32 PNG has the program's
// pixels exactly, and every packaging icon that the configuration names is there at its size.
TEST(Icons, ThePackagingIconsAreTheWindowIcon) {
  const webview::AppContext context = build_app_context(built_in_pages());
  const webview::Image& icon = *context.window_icon;
  // A mark on a transparent ground: clear corners, an opaque middle.
  EXPECT_EQ(icon.rgba[3], 0);
  // The alpha byte of the pixel in row 16, column 4: (16 * 32 + 4) * 4 + 3 = 2067. Index 3 above
  // is the alpha of the top left pixel.
  EXPECT_EQ(icon.rgba[(16 * 32 + 4) * 4 + 3], 255);

  const std::filesystem::path icons = VORLAN_ICONS_DIR;
  GError* error = nullptr;
  GdkPixbuf* png = gdk_pixbuf_new_from_file((icons / "32x32.png").c_str(), &error);
  // The message is evaluated only when the assertion fails, which is when GdkPixbuf has set the
  // error; after a successful load the pointer is still null.
  ASSERT_NE(png, nullptr) << error->message;
  ASSERT_EQ(gdk_pixbuf_get_width(png), 32);
  ASSERT_EQ(gdk_pixbuf_get_height(png), 32);
  // With alpha a pixel takes four bytes, as in the window icon; the byte-by-byte comparison below
  // relies on that.
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(png));
  const int stride = gdk_pixbuf_get_rowstride(png);
  const guchar* pixels = gdk_pixbuf_read_pixels(png);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32 * 4; ++x) {
      // Rows of the loaded file start stride bytes apart, which may be more than 128, while the
      // icon's rows follow each other directly, so each side needs its own offset.
      ASSERT_EQ(pixels[y * stride + x], icon.rgba[static_cast<std::size_t>(y * 32 * 4 + x)])
          << "at row " << y << ", byte " << x;
    }
  }
  g_object_unref(png);

  struct Sized {
    const char* file;
    int size;
  };
  for (const Sized& sized : {Sized{"128x128.png", 128}, Sized{"128x128@2x.png", 256}}) {
    int width = 0, height = 0;
    // This gives the size without loading the pixels, and null when the format is not recognized.
    // The returned format belongs to GdkPixbuf, so it is not freed here.
    ASSERT_NE(gdk_pixbuf_get_file_info((icons / sized.file).c_str(), &width, &height), nullptr);
    EXPECT_EQ(width, sized.size);
    EXPECT_EQ(height, sized.size);
  }
  for (const std::string& bundled : app_configuration().bundle_icons) {
    // The configured names already begin with "icons/", so they are resolved against the parent
    // directory. VORLAN_ICONS_DIR must therefore not end in a slash, or parent_path() would only
    // remove the slash.
    EXPECT_TRUE(std::filesystem::is_regular_file(icons.parent_path() / bundled)) << bundled;
  }
}

}  // namespace
}  // namespace vorlan::context
