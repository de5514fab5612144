#include "webview/gtk/desktop_notification.h"

#include <gio/gio.h>

namespace vorlan::webview::gtk {
namespace {

// A server that answers at all does so at once; a wedged one must not keep the process's end
// waiting long.
constexpr int kServerTimeoutMs = 3000;

}  // namespace

bool notify_desktop(const std::string& summary, const std::string& body) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  const char* program = g_get_prgname();
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(program ? program : "vorlan-desktop"));
  const char* no_actions[] = {nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susss^asa{sv}i)", "VORLAN", 0u, "", summary.c_str(), body.c_str(), no_actions,
                    &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kServerTimeoutMs, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace vorlan::webview::gtk
