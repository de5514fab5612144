// The colours that the program draws with are those of the shell's style sheet, and every
// boundary and text among them stands out enough from the background, in both themes.

#include "webview/gtk/shell_palette.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace vorlan::webview::gtk {
namespace {

// The custom properties of the sheet's light `:root` and of its dark one, by name.
struct SheetColours {
  std::map<std::string, std::string> light, dark;
};

SheetColours read_sheet() {
  std::ifstream file(VORLAN_FRONTEND_DIR "/shell.css");
  std::stringstream text;
  text << file.rdbuf();
  const std::string sheet = text.str();
  const auto dark_at = sheet.find("@media (prefers-color-scheme: dark)");
  EXPECT_NE(dark_at, std::string::npos);
  // Each "--name: #rrggbb;" of the part.
  auto colours = [](const std::string& part) {
    std::map<std::string, std::string> found;
    for (auto at = part.find("--"); at != std::string::npos; at = part.find("--", at + 2)) {
      const auto colon = part.find(':', at);
      const auto end = part.find(';', colon);
      if (colon == std::string::npos || end == std::string::npos) break;
      std::string value = part.substr(colon + 1, end - colon - 1);
      value.erase(0, value.find_first_not_of(' '));
      if (value.size() == 7 && value[0] == '#')
        found.emplace(part.substr(at + 2, colon - at - 2), value);
    }
    return found;
  };
  return {colours(sheet.substr(0, dark_at)), colours(sheet.substr(dark_at))};
}

void expect_sheet_holds(const ShellPalette& palette, std::map<std::string, std::string> sheet) {
  const std::map<std::string, std::string> drawn{{"bg", palette.bg},
                                                 {"fg", palette.fg},
                                                 {"muted", palette.muted},
                                                 {"accent", palette.accent},
                                                 {"accent-fg", palette.accent_fg},
                                                 {"line", palette.line},
                                                 {"border", palette.border}};
  EXPECT_EQ(drawn, sheet);
}

TEST(ShellPalette, IsTheStyleSheets) {
  const SheetColours sheet = read_sheet();
  expect_sheet_holds(kLightPalette, sheet.light);
  expect_sheet_holds(kDarkPalette, sheet.dark);
}

TEST(ShellPalette, BoundariesAndTextStandOut) {
  for (const ShellPalette& palette : {kLightPalette, kDarkPalette}) {
    SCOPED_TRACE(palette.bg);
    // A secondary button is known by its border alone (WCAG 1.4.11: 3:1).
    EXPECT_GE(contrast_ratio(palette.border, palette.bg), 3.0);
    // Text (WCAG 1.4.3: 4.5:1).
    EXPECT_GE(contrast_ratio(palette.fg, palette.bg), 4.5);
    EXPECT_GE(contrast_ratio(palette.muted, palette.bg), 4.5);
    EXPECT_GE(contrast_ratio(palette.accent_fg, palette.accent), 4.5);
  }
  EXPECT_NEAR(contrast_ratio("#ffffff", "#000000"), 21.0, 1e-9);
  EXPECT_NEAR(contrast_ratio("#777777", "#777777"), 1.0, 1e-9);
}

TEST(ShellPalette, SecondaryButtonsAreDrawnWithTheBorderColour) {
  std::ifstream file(VORLAN_FRONTEND_DIR "/shell.css");
  std::stringstream text;
  text << file.rdbuf();
  const std::string sheet = text.str();
  const auto rule = sheet.find("\nbutton {");
  ASSERT_NE(rule, std::string::npos);
  const std::string body = sheet.substr(rule, sheet.find('}', rule) - rule);
  EXPECT_NE(body.find("border: 1px solid var(--border);"), std::string::npos) << body;
}

}  // namespace
}  // namespace vorlan::webview::gtk
