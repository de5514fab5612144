// The notification plugin: freedesktop notifications, sent on the session bus without waiting for
// the server on the main thread.

#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "webview/bridge/caller.h"
#include "webview/plugins/arguments.h"
#include "webview/plugins/notification_text.h"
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

constexpr const char* kServerName = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";
constexpr const char* kServerInterface = "org.freedesktop.Notifications";

// How long the server has to answer: each notification, and start-up's calls all together. One
// that answers at all does so at once; one that is wedged costs the page this long, never the main
// thread.
constexpr int kServerTimeoutMs = 5000;

// Notifications sent and not yet answered: beyond this a wedged server would pile up messages (each
// with the application's image) in the shell's memory.
constexpr int kMaxWaiting = 32;

std::string failure(std::string_view why) {
  return "the notification could not be shown: " + std::string(why);
}

constexpr std::string_view kNoServer = "no notification server answers on the session bus: ";

// A call to the notification server, waited for on the calling thread (start-up only) until
// `deadline` at the latest. A server that the bus starts on demand (many desktops keep none
// running) is started by the first call, within the same wait.
std::expected<GVariant*, std::string> ask_server(GDBusConnection* bus, const char* method,
                                                 const GVariantType* answer,
                                                 std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // GLib's words for a call that timed out, so that both ways of running out read alike.
  if (left.count() <= 0) return std::unexpected(std::string(kNoServer) + "Timeout was reached");
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kServerName, kServerPath, kServerInterface,
                                                method, nullptr, answer, G_DBUS_CALL_FLAGS_NONE,
                                                static_cast<int>(left.count()), nullptr, &error);
  if (reply == nullptr) {
    std::string why = std::string(kNoServer) + error->message;
    g_error_free(error);
    return std::unexpected(std::move(why));
  }
  return reply;
}

// What the plugin learns of the server when it starts.
struct Server {
  GDBusConnection* bus = nullptr;  // owned
  std::string image_hint;          // the name of the image hint in the server's version
  bool body_markup = false;        // the server reads markup in bodies
};

// Waits at most kServerTimeoutMs in all: a server that answers one call just in time and then
// stalls must not hold start-up for each call in turn.
std::expected<Server, std::string> find_server() {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerTimeoutMs);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::string why = std::string("the session bus cannot be reached: ") + error->message;
    g_error_free(error);
    return std::unexpected(std::move(why));
  }
  Server server;
  server.bus = bus;
  auto information = ask_server(bus, "GetServerInformation", G_VARIANT_TYPE("(ssss)"), deadline);
  if (!information) {
    g_object_unref(bus);
    return std::unexpected(std::move(information.error()));
  }
  const char* version = nullptr;
  g_variant_get(*information, "(&s&s&s&s)", nullptr, nullptr, nullptr, &version);
  // The image hint was renamed twice as the notification protocol grew.
  int major = 0;
  int minor = 0;
  std::sscanf(version, "%d.%d", &major, &minor);
  server.image_hint = major > 1 || (major == 1 && minor >= 2) ? "image-data"
                      : major == 1 && minor == 1              ? "image_data"
                                                              : "icon_data";
  g_variant_unref(*information);

  auto capabilities = ask_server(bus, "GetCapabilities", G_VARIANT_TYPE("(as)"), deadline);
  if (!capabilities) {
    g_object_unref(bus);
    return std::unexpected(std::move(capabilities.error()));
  }
  GVariantIter* names = nullptr;
  g_variant_get(*capabilities, "(as)", &names);
  const char* name = nullptr;
  while (g_variant_iter_next(names, "&s", &name)) {
    if (std::string_view(name) == "body-markup") server.body_markup = true;
  }
  g_variant_iter_free(names);
  g_variant_unref(*capabilities);
  return server;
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

// The pixels of `image` as the notification protocol carries them: (iiibiiay).
GVariant* image_value(GdkPixbuf* image) {
  const guint8* pixels = gdk_pixbuf_read_pixels(image);
  const gsize length = gdk_pixbuf_get_byte_length(image);
  return g_variant_new(
      "(iiibii@ay)", gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image),
      gdk_pixbuf_get_rowstride(image), gdk_pixbuf_get_has_alpha(image),
      gdk_pixbuf_get_bits_per_sample(image), gdk_pixbuf_get_n_channels(image),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixels, length, sizeof(guint8)));
}

// A notification sent and waiting for the server's answer; the page's call is answered with it.
struct Waiting {
  ReplyChannel reply;
  std::shared_ptr<int> waiting;  // the plugin's count of notifications waiting
};

void on_server_answer(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Waiting> sent(static_cast<Waiting*>(data));
  --*sent->waiting;
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (answer != nullptr) {
    g_variant_unref(answer);
    sent->reply.resolve("null");
    return;
  }
  sent->reply.reject_message(failure(error->message));
  g_error_free(error);
}

class NotificationPlugin : public Plugin {
 public:
  ~NotificationPlugin() override {
    if (server_.bus != nullptr) g_object_unref(server_.bus);
  }

  std::string_view name() const override { return kNotificationPlugin; }

  std::expected<void, std::string> initialize(const AppHandle& app) override {
    auto server = find_server();
    if (!server) return std::unexpected(std::move(server.error()));
    server_ = std::move(*server);
    const std::string& product_name = app.config().product_name;
    app_name_ = product_name.empty() ? "VORLAN" : product_name;
    return {};
  }

  std::string page_script() const override { return std::string(kPageScript); }

  bool handle_command(CommandCall call) override {
    if (call.name == "is_permission_granted") {
      call.reply.resolve("true");
    } else if (call.name == "request_permission") {
      call.reply.resolve("\"granted\"");
    } else if (call.name == "notify") {
      if (auto sent = notify(call); !sent) call.reply.reject_message(sent.error());
    } else {
      return false;
    }
    return true;
  }

 private:
  // Sends the notification; `call` is answered once the server answers or kServerTimeoutMs has
  // passed. A failure before sending is answered by the caller.
  std::expected<void, std::string> notify(CommandCall& call) {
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
    if (*waiting_ >= kMaxWaiting) {
      return std::unexpected(failure(std::to_string(kMaxWaiting) +
                                     " notifications are still waiting for the server's answer"));
    }

    const std::string summary = shorten_text(*title, kMaxNotificationTitle);
    std::string text = *body ? shorten_text(**body, kMaxNotificationBody) : std::string();
    // The body is shown as the page wrote it: a server that reads markup gets it escaped.
    if (server_.body_markup) {
      char* escaped = g_markup_escape_text(text.c_str(), -1);
      text = escaped;
      g_free(escaped);
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!*icon) {
      // The application's icon: the one its windows carry.
      std::shared_ptr<Window> window = call.webview ? call.webview->window() : nullptr;
      void* toplevel = window ? gtk_window_of(*window) : nullptr;
      GdkPixbuf* image = toplevel ? gtk_window_get_icon(GTK_WINDOW(toplevel)) : nullptr;
      if (image != nullptr) {
        g_variant_builder_add(&hints, "{sv}", server_.image_hint.c_str(), image_value(image));
      }
    }
    g_variant_builder_add(&hints, "{sv}", "sender-pid",
                          g_variant_new_int64(static_cast<gint64>(::getpid())));
    const char* no_actions[] = {nullptr};
    GVariant* notification =
        g_variant_new("(susss^asa{sv}i)", app_name_.c_str(), 0u, *icon ? (*icon)->c_str() : "",
                      summary.c_str(), text.c_str(), no_actions, &hints, -1);

    ++*waiting_;
    g_dbus_connection_call(server_.bus, kServerName, kServerPath, kServerInterface, "Notify",
                           notification, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                           kServerTimeoutMs, nullptr, &on_server_answer,
                           new Waiting{std::move(call.reply), waiting_});
    return {};
  }

  Server server_;
  std::string app_name_;
  std::shared_ptr<int> waiting_ = std::make_shared<int>(0);
};

}  // namespace

std::unique_ptr<Plugin> notification_plugin() { return std::make_unique<NotificationPlugin>(); }

}  // namespace vorlan::webview::plugins
