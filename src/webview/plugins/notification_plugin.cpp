// The notification plugin: freedesktop notifications on the session bus, through libnotify.

#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include "webview/caller.h"
#include "webview/plugins/arguments.h"
#include "webview/plugins/plugins.h"
#include "webview/plugins/window_watch.h"

namespace vorlan::webview::plugins {
namespace {

// Stands in for the page's Notification: the permission comes from is_permission_granted (or
// request_permission), a new Notification is shown through notify. A page that may not call them
// sees "denied", and its notifications fire "error".
constexpr std::string_view kPageScript = R"((function () {
  'use strict';
  var bridge = window.vorlanBridge;
  if (!bridge) return;
  var invoke = bridge.invoke;
  var then = Promise.prototype.then;
  var Settled = Promise;
  var toText = String;
  var permission = 'default';
  function call(command, args) { return invoke('plugin:notification|' + command, args || {}); }
  function when(promise, done, failed) { return then.call(promise, done, failed); }
  // The permission once the plugin has answered; "denied" when the page may not ask.
  var known = when(call('is_permission_granted'), function (granted) {
    permission = granted === true ? 'granted' : granted === false ? 'denied' : 'default';
  }, function () { permission = 'denied'; });

  function fire(target, type) {
    var event = new Event(type);
    var handler = target['on' + type];
    if (typeof handler === 'function') handler.call(target, event);
    target.dispatchEvent(event);
  }

  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      if (arguments.length === 0) {
        throw new TypeError("Failed to construct 'Notification': 1 argument required.");
      }
      options = options || {};
      var self = this;
      var fields = {
        title: toText(title),
        body: options.body === undefined || options.body === null ? '' : toText(options.body),
        tag: options.tag === undefined ? '' : toText(options.tag),
        icon: options.icon === undefined ? '' : toText(options.icon),
        data: options.data === undefined ? null : options.data
      };
      Object.keys(fields).forEach(function (name) {
        Object.defineProperty(self, name, {value: fields[name], enumerable: true});
      });
      this.onshow = null;
      this.onerror = null;
      this.onclick = null;
      this.onclose = null;
      when(known, function () {
        if (permission !== 'granted') {
          fire(self, 'error');
          return;
        }
        // The icon of a web notification is a URL; the desktop shows the application's.
        when(call('notify', {title: fields.title, body: fields.body}),
             function () { fire(self, 'show'); }, function () { fire(self, 'error'); });
      });
    }
    close() {}
    static get permission() { return permission; }
    static get maxActions() { return 0; }
    static requestPermission(callback) {
      var asked = when(known, function () {
        return when(call('request_permission'), function (answer) {
          if (answer === 'granted' || answer === 'denied' || answer === 'default') permission = answer;
          return permission;
        }, function () {
          permission = 'denied';
          return permission;
        });
      });
      return when(asked, function (answer) {
        if (typeof callback === 'function') callback(answer);
        return answer;
      });
    }
  }
  Object.defineProperty(window, 'Notification',
                        {value: Notification, writable: true, configurable: true});
})();
)";

constexpr int kServerTimeoutMs = 5000;

// Whether a notification server answers on the session bus; the cause when none does.
std::expected<void, std::string> find_server() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::string why = std::string("the session bus cannot be reached: ") + error->message;
    g_error_free(error);
    return std::unexpected(std::move(why));
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "GetServerInformation", nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kServerTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    std::string why =
        std::string("no notification server answers on the session bus: ") + error->message;
    g_error_free(error);
    return std::unexpected(std::move(why));
  }
  g_variant_unref(reply);
  return {};
}

// Theme icon names only ("dialog-information"): a path or URL is not handed to the server.
bool is_icon_name(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  for (char c : name) {
    const bool ok = g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return name.front() != '.';
}

class NotificationPlugin : public Plugin {
 public:
  std::string_view name() const override { return kNotificationPlugin; }

  std::expected<void, std::string> initialize(const AppHandle& app) override {
    if (auto server = find_server(); !server) return server;
    const std::string& app_name = app.config().product_name;
    if (!notify_is_initted() && !notify_init(app_name.empty() ? "VORLAN" : app_name.c_str())) {
      return std::unexpected(std::string("the notification library could not be initialised"));
    }
    return {};
  }

  std::string page_script() const override { return std::string(kPageScript); }

  bool handle_command(CommandCall call) override {
    if (call.name == "is_permission_granted") {
      call.reply.resolve("true");
    } else if (call.name == "request_permission") {
      call.reply.resolve("\"granted\"");
    } else if (call.name == "notify") {
      if (auto shown = notify(call); shown) {
        call.reply.resolve("null");
      } else {
        call.reply.reject_message(shown.error());
      }
    } else {
      return false;
    }
    return true;
  }

 private:
  static std::expected<void, std::string> notify(const CommandCall& call) {
    Arguments args(call);
    auto title = args.text("title");
    if (!title) return std::unexpected(std::move(title.error()));
    auto body = args.optional_text("body");
    if (!body) return std::unexpected(std::move(body.error()));
    auto icon = args.optional_text("icon");
    if (!icon) return std::unexpected(std::move(icon.error()));
    if (*icon && !is_icon_name(**icon)) {
      return std::unexpected("command notify could not read its argument icon: \"" + **icon +
                             "\" is not the name of an icon of the desktop's theme");
    }

    NotifyNotification* notification = notify_notification_new(
        title->c_str(), *body ? (*body)->c_str() : nullptr, *icon ? (*icon)->c_str() : nullptr);
    if (!*icon) {
      // The application's icon: the one its windows carry.
      std::shared_ptr<Window> window = call.webview ? call.webview->window() : nullptr;
      void* toplevel = window ? gtk_window_of(*window) : nullptr;
      GdkPixbuf* image = toplevel ? gtk_window_get_icon(GTK_WINDOW(toplevel)) : nullptr;
      if (image != nullptr) notify_notification_set_image_from_pixbuf(notification, image);
    }
    GError* error = nullptr;
    const bool shown = notify_notification_show(notification, &error);
    g_object_unref(notification);
    if (!shown) {
      std::string why = std::string("the notification could not be shown: ") +
                        (error ? error->message : "the server did not take it");
      if (error) g_error_free(error);
      return std::unexpected(std::move(why));
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<Plugin> notification_plugin() { return std::make_unique<NotificationPlugin>(); }

}  // namespace vorlan::webview::plugins
