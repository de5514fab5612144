/*
 * Turns two "#rrggbb" strings into luminances and divides the lighter by the darker, so the order
 * of the arguments does not matter.
 */
#include "webview/gtk/shell_palette.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vorlan::webview::gtk {
namespace {

// https://www.w3.org/TR/WCAG21/#dfn-relative-luminance
double relative_luminance(const std::string& colour) {
  // `at` is the index of a channel's first hex digit, past the '#'. A pair that is not hex makes
  // std::stoi throw.
  auto channel = [&](int at) {
    const double value = std::stoi(colour.substr(at, 2), nullptr, 16) / 255.0;
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

}  // namespace

// https://www.w3.org/TR/WCAG21/#dfn-contrast-ratio
double contrast_ratio(const std::string& one, const std::string& other) {
  const double a = relative_luminance(one);
  const double b = relative_luminance(other);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

}  // namespace vorlan::webview::gtk
