#pragma once

// The colours of the shell's own look (frontend/shell.css), for what the program draws in GTK
// itself: the same text, background and button colours as the shell's pages, light and dark.

#include <string>

namespace vorlan::webview::gtk {

struct ShellPalette {
  const char* bg;
  const char* fg;
  const char* muted;
  const char* accent;
  const char* accent_fg;
  const char* line;    // dividers, which need not stand out
  const char* border;  // a control's edge: 3:1 against bg at least
};

inline constexpr ShellPalette kLightPalette{"#fafafa", "#171717", "#525252", "#171717",
                                            "#fafafa", "#e5e5e5", "#8c8c8c"};
inline constexpr ShellPalette kDarkPalette{"#0a0a0a", "#fafafa", "#a3a3a3", "#fafafa",
                                           "#171717", "#262626", "#6e6e6e"};

// The contrast ratio of two colours written "#rrggbb", as WCAG defines it (1 to 21).
double contrast_ratio(const std::string& one, const std::string& other);

}  // namespace vorlan::webview::gtk
