/*
 * Raises an existing GTK window for a startup notification id. The id is used twice: whole, set on
 * the window, and for the user time read from its end, which goes with the present request.
 */
#include "webview/gtk/window_present.h"

#include <gtk/gtk.h>

#include <charconv>
#include <cstdint>
#include <string>

namespace vorlan::webview::gtk {
namespace {

// The user's time that a startup notification id carries after "_TIME", or GDK_CURRENT_TIME.
std::uint32_t time_of(std::string_view startup_id) {
  // Searches from the end, since the text before the time may hold "_TIME" too.
  const std::size_t at = startup_id.rfind("_TIME");
  if (at == std::string_view::npos) return GDK_CURRENT_TIME;
  const std::string_view digits = startup_id.substr(at + 5);
  std::uint32_t time = GDK_CURRENT_TIME;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  // The whole rest must be a number that fits 32 bits: "x_TIME500" gives 500, "x_TIME500a" gives
  // GDK_CURRENT_TIME.
  if (error != std::errc() || end != digits.data() + digits.size()) return GDK_CURRENT_TIME;
  return time;
}

}  // namespace

void present_window(const NativeWindowHandle& window, std::string_view startup_id) {
  if (window.kind != NativeHandleKind::gtk) return;
  GtkWindow* gtk_window = reinterpret_cast<GtkWindow*>(window.value);
  if (!startup_id.empty()) gtk_window_set_startup_id(gtk_window, std::string(startup_id).c_str());
  gtk_window_deiconify(gtk_window);
  gtk_window_present_with_time(gtk_window, time_of(startup_id));
}

bool event_loop_running() { return gtk_main_level() > 0; }

}  // namespace vorlan::webview::gtk
