/*
 * Builds a window around a web view and answers the view's signals: navigations asked for, loads
 * that fail or commit, and the end of the page's process. The handlers share one WebviewBinding
 * per view, which carries the load count, the record of process ends and the stopped page's
 * address from one signal to the next. Work that finishes later holds the binding's life flag and
 * looks at it before it touches the view. A WindowRecord, shared in the same way, tells the
 * BackendWindow whether GTK has already destroyed the window. The signals are connected before the
 * first load begins, so that load passes through them too.
 */
#include "webview/gtk/gtk_window.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "url/url.h"
#include "webview/gtk/child_frame_rule.h"
#include "webview/gtk/download_shelf.h"
#include "webview/gtk/page_process_end.h"
#include "webview/gtk/process_end.h"
#include "webview/gtk/service_worker_kept.h"
#include "webview/gtk/webview_binding.h"
#include "webview/protocol.h"

namespace vorlan::webview::gtk {
namespace {

// Shared by the GTK window's destroy handler and the BackendWindow.
struct WindowRecord {
  std::string label;
  WindowGone on_gone;
  // Set by the destroy handler and read by ~GtkBackendWindow, so that a window the user closed is
  // not destroyed a second time.
  bool destroyed = false;
};

class GtkBackendWindow final : public BackendWindow {
 public:
  // The extra reference keeps the pointer valid after GTK has destroyed the window, until the
  // destructor gives it back.
  GtkBackendWindow(GtkWidget* window, std::shared_ptr<WindowRecord> record)
      : window_(GTK_WIDGET(g_object_ref(window))), record_(std::move(record)) {}

  // Released by the core while the window still stands (the application is let go): the window
  // goes with it.
  ~GtkBackendWindow() override {
    // Destroying the window runs on_window_destroy before this call returns, so on_gone is also
    // told of a window that the core releases.
    if (!record_->destroyed) gtk_widget_destroy(window_);
    g_object_unref(window_);
  }

  NativeWindowHandle native_handle() const override {
    return NativeWindowHandle{NativeHandleKind::gtk, reinterpret_cast<std::uintptr_t>(window_)};
  }

 private:
  GtkWidget* window_;
  std::shared_ptr<WindowRecord> record_;
};

// Rounds to the nearest whole pixel, halves away from zero: 800.5 becomes 801.
int logical_pixels(double value) { return static_cast<int>(std::lround(value)); }

// The target of a navigation or new-window request; other decisions are not the handler's.
const char* navigation_target(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // Only these two types carry a navigation decision, which the cast below needs; a response
  // decision gives null and so stays with the engine.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return nullptr;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

// FALSE leaves the decision to the engine, TRUE says it has been made here. With a handler set, an
// address that cannot be parsed is refused just like one the handler turns down.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  return guard_callback([&]() -> gboolean {
    const auto& binding = *static_cast<WebviewBinding*>(data);
    if (!binding.navigation_handler) return FALSE;
    const char* target = navigation_target(decision, type);
    if (target == nullptr) return FALSE;
    const auto parsed = url::parse_url(target);
    if (parsed && binding.navigation_handler(*parsed)) return FALSE;  // the engine goes ahead
    webkit_policy_decision_ignore(decision);
    return TRUE;
  });
}

// A main document that could not be fetched at all. The engine also reports a load cancelled by
// another navigation or a stop, one refused by the navigation handler or its own policy, one handed
// to a plugin, and one that broke off after the document was committed: those are left to it.
bool not_fetched(WebKitLoadEvent event, const GError* error) {
  return event == WEBKIT_LOAD_STARTED &&
         !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
         error->domain != WEBKIT_POLICY_ERROR && error->domain != WEBKIT_PLUGIN_ERROR;
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, const char* failing_uri,
                        GError* error, gpointer data) {
  return guard_callback([&]() -> gboolean {
    const auto& binding = *static_cast<WebviewBinding*>(data);
    // Without a page of the shell's to show, FALSE lets the engine put up its own error page.
    if (!binding.load_failed_page || failing_uri == nullptr || !not_fetched(event, error)) {
      return FALSE;
    }
    const auto failed = url::parse_url(failing_uri);
    if (!failed) return FALSE;
    std::optional<FailedLoadAddresses> pages = binding.load_failed_page(*failed);
    if (!pages) return FALSE;
    // Which page is true depends on the engine's website data, which it gives asynchronously; the
    // window shows what it showed before until then, unless another load has begun meanwhile.
    auto show = [view, life = binding.life, failed_load = binding.loads_started,
                 pages = std::move(*pages)](bool kept) {
      // The life flag comes first, because the view and its binding may be gone when the answer
      // arrives. The count then tells a newer load: if load 3 failed and the user has since
      // started load 4, the answer for 3 is dropped.
      if (!life->standing || binding_of(view)->loads_started != failed_load) return;
      const std::string& page = kept ? pages.service_worker_kept : pages.none_kept;
      webkit_web_view_load_uri(view, page.c_str());
    };
    ask_service_worker_kept(view, *failed, std::move(show));
    return TRUE;  // no error page of the engine's
  });
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& binding = *static_cast<WebviewBinding*>(data);
  // Counted at the start, not at the commit, so that a pending answer to a failed load is outdated
  // as soon as another load begins.
  if (event == WEBKIT_LOAD_STARTED) ++binding.loads_started;
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  const std::string_view committed = uri != nullptr ? uri : "";
  // The colon is checked as well, so a longer scheme that merely begins with the same letters does
  // not count as the shell's own.
  binding.shows_own_page =
      committed.starts_with(kPageScheme) && committed.substr(kPageScheme.size()).starts_with(':');
  // Only the stopped page's button leads away from it: the user asked for the page again.
  const bool stopped = !binding.stopped_page.empty() && committed == binding.stopped_page;
  // shows_stopped_page still tells of the page committed before this one, so it is updated only
  // after this test. Moving from the stopped page to another one clears the record of process
  // ends; committing the stopped page again does not.
  if (binding.shows_stopped_page && !stopped) start_afresh(binding.process_ends);
  binding.shows_stopped_page = stopped;
}

// Notes the time of the load in process_ends, which the next process end hands to
// after_page_process_end together with its own time. The monotonic clock keeps the span between
// them right when the system's time is changed.
void load_after_process_end(WebKitWebView* view, WebviewBinding& binding, const std::string& page) {
  binding.process_ends.loaded_after_end_us = g_get_monotonic_time();
  webkit_web_view_load_uri(view, page.c_str());
}

// What the timer needs when it fires. The view is a bare pointer that does not keep the view
// alive; the shared life flag can still be read once the view is gone.
struct StoppedPageWait {
  WebKitWebView* view;
  std::shared_ptr<WebviewLife> life;
};

// Runs once. The timer is not cancelled when the view goes, so a wait that outlives it ends here
// without doing anything.
gboolean show_stopped_page_after_wait(gpointer data) {
  guard_callback([&] {
    const auto& wait = *static_cast<StoppedPageWait*>(data);
    if (!wait.life->standing) return;
    WebviewBinding& binding = *binding_of(wait.view);
    load_after_process_end(wait.view, binding, binding.stopped_page);
  });
  return G_SOURCE_REMOVE;
}

// The engine's process that shows the page ended on its own (page_process_end.h says what follows).
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  guard_callback([&] {
    // An end that the program itself asked for through the engine's API is no failure, so nothing
    // is loaded or reported.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto& binding = *static_cast<WebviewBinding*>(data);
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                          ? "it went over its memory limit"
                          : "it crashed";
    const char* uri = webkit_web_view_get_uri(view);
    using Step = AfterPageProcessEnd::Step;
    // The choice rests on the earlier ends, the time now, whether there is an address to load
    // again and whether a stopped page was given. Both steps that load something need one of those
    // two addresses.
    const AfterPageProcessEnd next =
        after_page_process_end(binding.process_ends, g_get_monotonic_time(), uri != nullptr,
                               !binding.stopped_page.empty());
    const char* when =
        next.soon ? " soon after the page was loaded again" : " before a page was shown";
    switch (next.step) {
      case Step::load_again:
        g_printerr("VORLAN: the page's process ended (%s); the page is loaded again\n", why);
        load_after_process_end(view, binding, uri);
        return;
      case Step::leave:
        g_printerr("VORLAN: the page's process ended (%s)%s; it is not loaded once more\n", why,
                   when);
        return;
      case Step::show_stopped_page: {
        // A wait of 5 gives " in 5 s" in the message; no wait adds nothing.
        const std::string after =
            next.wait_s == 0 ? "" : " in " + std::to_string(next.wait_s) + " s";
        g_printerr(
            "VORLAN: the page's process ended (%s)%s; the window shows that the page stopped "
            "working%s\n",
            why, when, after.c_str());
        if (next.wait_s == 0) {
          load_after_process_end(view, binding, binding.stopped_page);
          return;
        }
        // The wait holds its own share of the life flag. GLib calls the last argument when it
        // drops the timer, which frees the wait whether or not the page was shown.
        g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, next.wait_s, show_stopped_page_after_wait,
                                   new StoppedPageWait{view, binding.life}, [](gpointer wait) {
                                     delete static_cast<StoppedPageWait*>(wait);
                                   });
        return;
      }
    }
  });
}

// From here on, a pending load-failure answer or stopped-page timer finds the flag down and leaves
// the view alone.
void on_webview_destroy(GtkWidget*, gpointer data) {
  static_cast<WebviewBinding*>(data)->life->standing = false;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  guard_callback([&] {
    auto& record = **static_cast<std::shared_ptr<WindowRecord>*>(data);
    // Marked before on_gone runs: should the callback release the BackendWindow, its destructor
    // must not destroy this window again.
    record.destroyed = true;
    record.on_gone(record.label);
  });
}

// Frees the signal handler's own share of the record when GObject drops the closure; the
// BackendWindow's share is separate.
void release_record(gpointer data, GClosure*) {
  delete static_cast<std::shared_ptr<WindowRecord>*>(data);
}

// The shell's defaults where WebKitGTK has a setting for them.
WebKitSettings* shell_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  return settings;
}

// The scripts are added in the order given, to run in child frames as well as the main one, before
// the document's own scripts. The caller owns the returned manager.
WebKitUserContentManager* start_up_scripts(const std::vector<std::string>& scripts) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  for (const std::string& source : scripts) {
    if (source.empty()) continue;
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  return manager;
}

void set_icon(GtkWindow* window, const Image& icon) {
  // Four bytes a pixel, so a 64 by 64 icon needs 16384. Widening before the multiplication keeps a
  // large size from wrapping; an icon with a zero side or too few bytes is passed over, and the
  // window keeps its default one.
  const std::size_t size = std::size_t{icon.width} * icon.height * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < size) return;
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), size);
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

}  // namespace

std::expected<std::unique_ptr<BackendWindow>, std::string> make_gtk_window(
    WindowSpec spec, WebKitWebContext* context, WindowGone on_gone) {
  // Checked before anything is made, since GTK widgets need a display. On this path nothing has to
  // be undone and on_gone is not called.
  if (gdk_display_get_default() == nullptr) {
    return std::unexpected(std::string("the window cannot be made: no display is open"));
  }

  WebKitUserContentManager* scripts = start_up_scripts(spec.init_scripts);
  WebKitSettings* settings = shell_settings();
  // The context can only be set while the view is being constructed, hence g_object_new with
  // properties. The view takes its own references to the scripts and settings, so the local ones
  // are dropped right after.
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "user-content-manager", scripts, "settings", settings, nullptr));
  g_object_unref(scripts);
  g_object_unref(settings);

  auto* binding = new WebviewBinding{
      .webview = std::move(spec.webview),
      .navigation_handler = std::move(spec.navigation_handler),
      .load_failed_page = std::move(spec.load_failed_page),
      .stopped_page = std::move(spec.stopped_page),
  };
  // Bound before the handlers are connected, since the delayed ones look the binding up again from
  // the view with binding_of.
  bind_webview(view, binding);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), binding);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), binding);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), binding);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), binding);
  g_signal_connect(view, "destroy", G_CALLBACK(on_webview_destroy), binding);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), logical_pixels(spec.inner_size.width),
                              logical_pixels(spec.inner_size.height));
  // The page and the download shelf below it fill the window together, so their minimum is the
  // window's minimum inner size; the page gives the shelf the room it takes.
  std::optional<std::pair<int, int>> minimum;
  if (spec.min_inner_size) {
    minimum.emplace(logical_pixels(spec.min_inner_size->width),
                    logical_pixels(spec.min_inner_size->height));
  }
  if (spec.icon) set_icon(GTK_WINDOW(window), *spec.icon);
  add_page_with_download_shelf(GTK_WINDOW(window), GTK_WIDGET(view), minimum);

  // Two owners share the record: the destroy handler, through a shared_ptr on the heap, and the
  // BackendWindow returned below. Either may go first.
  auto record = std::make_shared<WindowRecord>(WindowRecord{spec.label, std::move(on_gone)});
  g_signal_connect_data(window, "destroy", G_CALLBACK(on_window_destroy),
                        new std::shared_ptr<WindowRecord>(record), &release_record,
                        GConnectFlags{});

  // Comes after the signals are connected, so that the first load is counted, can be refused by
  // the navigation handler and gets the shell's page if it fails.
  load_behind_child_frame_rule(view, std::move(spec.url), spec.bridge_frame_origin);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  return std::make_unique<GtkBackendWindow>(window, std::move(record));
}

}  // namespace vorlan::webview::gtk
