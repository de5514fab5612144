// Runs the self-test page in the real application: the program's own start-up (crash report hook,
// server URL, managed state, dispatch, context, plugins, hosted-app capability and the "main"
// window), assembled from the shell's functions, plus one window on "/probe.html" with the label
// given on the command line.
//
//   probe_runner <window label>
//
// In window "probe" the page ends the process through `report_probe`: its result on standard
// output, exit code 0 for a viable verdict, 1 otherwise. In a window with another label the shell
// refuses the report, so the process goes on; the runner then prints the page's text block as soon
// as it shows that refusal, for the test to read, and keeps running until it is stopped.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "panic/process_main.h"
#include "shell/crash_report.h"
#include "shell/dispatch.h"
#include "shell/run.h"
#include "shell/server_url.h"
#include "shell/setup.h"
#include "webview/app.h"
#include "webview/builder.h"
#include "webview/window.h"

namespace {

using namespace vorlan;

constexpr const char* kRefusalLine = "IPC report failed: ";
constexpr const char* kReadPageText = "document.getElementById('out').textContent";

struct PageWatch {
  WebKitWebView* view;
  bool printed = false;
};

void on_page_text(GObject* view, GAsyncResult* result, gpointer data) {
  auto* watch = static_cast<PageWatch*>(data);
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value == nullptr) return;
  gchar* text = jsc_value_to_string(value);
  if (!watch->printed && std::string_view(text).find(kRefusalLine) != std::string_view::npos) {
    watch->printed = true;
    std::printf("page text:\n%s\n", text);
    std::fflush(stdout);
  }
  g_free(text);
  g_object_unref(value);
}

gboolean poll_page_text(gpointer data) {
  auto* watch = static_cast<PageWatch*>(data);
  if (watch->printed) return G_SOURCE_REMOVE;
  webkit_web_view_evaluate_javascript(watch->view, kReadPageText, -1, nullptr, nullptr, nullptr,
                                      on_page_text, watch);
  return G_SOURCE_CONTINUE;
}

// The web view among `widget` and what it holds, or nullptr.
WebKitWebView* web_view_in(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* each = children; each != nullptr && found == nullptr; each = each->next) {
    found = web_view_in(GTK_WIDGET(each->data));
  }
  g_list_free(children);
  return found;
}

// The window holds its web view above its download shelf.
std::expected<void, std::string> watch_page_text(const webview::Window& window) {
  auto handle = window.native_handle();
  if (!handle) return std::unexpected(handle.error());
  WebKitWebView* view = web_view_in(GTK_WIDGET(reinterpret_cast<GtkWindow*>(handle->value)));
  if (view == nullptr) return std::unexpected(std::string("the probe window holds no web view"));
  g_timeout_add(100, poll_page_text, new PageWatch{view});
  return {};
}

// The shell's dispatch, behind the chosen fault.
std::expected<webview::CommandHandler, std::string> handler_with_fault(std::string_view fault) {
  if (fault.empty()) return webview::CommandHandler(shell::dispatch_native_command);
  if (fault == "list-never-answers") {
    return webview::CommandHandler([](webview::CommandCall call) {
      if (call.name == "queue_list") return true;  // dropping the call releases it unanswered
      return shell::dispatch_native_command(std::move(call));
    });
  }
  if (fault == "accepts-escape") {
    return webview::CommandHandler([](webview::CommandCall call) {
      const auto* json = std::get_if<webview::JsonPayload>(&call.payload);
      if (call.name == "queue_put" && json != nullptr &&
          json->text.find(R"("key":"../escape")") != std::string::npos) {
        call.reply.resolve("null");
        return true;
      }
      return shell::dispatch_native_command(std::move(call));
    });
  }
  return std::unexpected("unknown fault: " + std::string(fault));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: probe_runner <window label> [<fault>]\n");
    return 2;
  }
  const std::string label = argv[1];
  auto handler = handler_with_fault(argc == 3 ? argv[2] : "");
  if (!handler) {
    std::fprintf(stderr, "%s\n", handler.error().c_str());
    return 2;
  }

  // The program's own entry, around the program's own start-up.
  return run_process_main([&] {
    shell::install_crash_report_hook();
    shell::ServerCheck check = shell::resolve_server_url();
    webview::Builder builder;
    shell::configure_shell(builder, check);
    builder.command_handler(std::move(*handler));
    // The program's own setup hook, then the probe's window.
    builder.setup(
        [check, label](const webview::AppHandle& app) -> std::expected<void, std::string> {
          if (auto shell = shell::setup_shell(app, check); !shell) return shell;
          webview::WindowConfig config;
          config.label = label;
          config.url = webview::AppPage{"probe.html"};
          config.title = "VORLAN webview capability probe";
          auto window = app.create_window(std::move(config));
          if (!window) return std::unexpected(window.error());
          if (label == "probe") return {};
          return watch_page_text(**window);
        });
    shell::run_application(std::move(builder), shell::build_shell_context());
  });
}
