// The baseline of the start and memory benchmarks: the least program that shows the launcher page
// the way the shell does, with no shell layer at all. One GTK window of 1440 x 900 holds one web
// view of the default (persistent) web context; the page comes from a custom secure scheme, and
// the one command the launcher calls, `server_url`, is answered from a second scheme with the
// text of VORLAN_URL, without a key, an access check or a policy.
//
//   bare_launcher <page file>        (VORLAN_URL names the server)
//
// The page is read before GTK starts; every path of the page scheme answers it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "bare_answer.h"

namespace {

std::string g_page;
std::string g_server_reply;

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  vorlan::bench::answer_bare(request, g_page, "text/html; charset=utf-8");
}

void answer_command(WebKitURISchemeRequest* request, gpointer) {
  vorlan::bench::answer_bare(request, g_server_reply);
}

// A plain-text POST needs no preflight: the least a page can do to reach a native handler.
constexpr const char* kBridge = R"(window.vorlanBridge = {
  invoke: function (cmd, args) {
    return fetch('ipc://localhost/' + cmd, {method: 'POST', body: JSON.stringify(args || {})})
      .then(function (response) { return response.json(); });
  }
};)";

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_launcher <page file>\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  g_page.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (g_page.empty()) {
    std::fprintf(stderr, "bare_launcher: cannot read %s\n", argv[1]);
    return 2;
  }
  const char* server = std::getenv("VORLAN_URL");
  g_server_reply = json_string(server ? server : "http://127.0.0.1:9/");

  g_set_prgname("vorlan-bare");
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_web_context_register_uri_scheme(context, "vorlan", serve_page, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, "vorlan");
  webkit_web_context_register_uri_scheme(context, "ipc", answer_command, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");

  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  WebKitUserScript* bridge =
      webkit_user_script_new(kBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(scripts, bridge);
  webkit_user_script_unref(bridge);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "VORLAN");
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(scripts);
  g_object_unref(scripts);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "vorlan://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
