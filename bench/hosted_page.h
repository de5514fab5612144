#pragma once

// What the page benchmarks share: the real application, started through the shell's own functions
// as `vorlan-desktop` starts, with VORLAN_URL on a loopback server that serves a benchmark page as
// the hosted application. The launcher finds the server and hands over to it, so the page's
// commands take the hosted application's whole road: bridge, invocation key, access check through
// the hosted-app capability, dispatch, queue, reply. Beside the bridge the benchmark registers a
// bare scheme, "bare:", registered as the bridge's is (secure, CORS-enabled), whose handler answers
// with no check at all: the baseline.
//
// The page sends its figures to bare://localhost/results, which go to the benchmark's report; the
// process ends after it. bare://localhost/key answers the invocation key, so that
// a page can take the bridge's road as it was before frames: its own POST of the arguments as JSON.
// Needs a display: without DISPLAY the program runs itself again under `xvfb-run -a` with a session
// bus of its own. HOME and the XDG folders go to a scratch directory under $VORLAN_BENCH_DIR
// (default: the system's temporary directory), so the queue does.

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bare_answer.h"
#include "launcher_process.h"
#include "shell/run.h"
#include "shell/server_url.h"
#include "shell/setup.h"
#include "webview/app.h"
#include "webview/builder.h"

namespace vorlan::bench {

// A request to the bare scheme: its path ("/get") and its whole body. The handler answers it with
// `answer_bare` (at once or later, on the main thread).
using BareHandler = std::function<void(WebKitURISchemeRequest* request, std::string_view path,
                                       std::vector<std::uint8_t> body)>;
// Takes the text the page posted to bare://localhost/results and prints the figures; the process
// ends after it, with exit code 0 unless the report ends it first.
using Report = void (*)(std::string_view text);

namespace detail {
inline BareHandler& bare_handler() {
  static BareHandler handler;
  return handler;
}
inline Report& report() {
  static Report report = nullptr;
  return report;
}
inline std::filesystem::path& app_data() {
  static std::filesystem::path path;
  return path;
}
inline std::string& invoke_key() {
  static std::string key;
  return key;
}

inline void on_bare_request(WebKitURISchemeRequest* request, gpointer) {
  // The page sends the same headers to both schemes, so the bare side answers the same preflight.
  if (is_preflight(request)) {
    answer_bare(request, "", nullptr, true);
    return;
  }
  std::vector<std::uint8_t> body;
  if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
    std::uint8_t chunk[64 * 1024];
    for (gssize got;
         (got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr)) > 0;) {
      body.insert(body.end(), chunk, chunk + got);
    }
    g_object_unref(stream);
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path != nullptr && std::string_view(path) == "/key") {
    answer_bare(request, invoke_key(), "text/plain");
    return;
  }
  if (path != nullptr && std::string_view(path) == "/results") {
    report()(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    std::fflush(stdout);
    std::_Exit(0);
  }
  bare_handler()(request, path ? path : "", std::move(body));
}
}  // namespace detail

// The application data directory of the running application (its queue is "offline-queue" in it).
inline const std::filesystem::path& hosted_app_data() { return detail::app_data(); }

// Starts the application with `page` as the hosted application, `report` taking its figures and
// `handler` behind the rest of the bare scheme; never returns.
[[noreturn]] inline void run_hosted_page(int argc, char** argv, std::string page, Report report,
                                         BareHandler handler) {
  ensure_display(argc, argv);
  static ScratchDir scratch;
  const std::string root = scratch.path().string();
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    const std::string folder = root + "/" + name;
    std::filesystem::create_directories(folder);
    g_setenv(name, folder.c_str(), TRUE);
  }
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  std::printf("queue on %s (%s)\n", root.c_str(), file_system_name(scratch.path()).c_str());
  static LoopbackServer server(LoopbackServer::Manifest::answer, std::move(page));
  g_setenv("VORLAN_URL", server.url().c_str(), TRUE);
  detail::bare_handler() = std::move(handler);
  detail::report() = report;

  shell::ServerCheck check = shell::resolve_server_url();
  webview::Builder builder;
  shell::configure_shell(builder, check);
  builder.setup([check](const webview::AppHandle& app) {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", detail::on_bare_request, nullptr,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
    if (auto dir = app.app_data_dir()) detail::app_data() = *dir;
    detail::invoke_key() = std::string(app.invoke_key());
    return shell::setup_shell(app, check);
  });
  shell::run_application(std::move(builder), shell::build_shell_context());
}

// "name=1.5,2.25,..." lines of the page's figures, by name.
inline std::map<std::string, std::vector<double>> parse_figures(std::string_view text) {
  std::map<std::string, std::vector<double>> figures;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::vector<double>& values = figures[std::string(line.substr(0, equals))];
    std::string rest(line.substr(equals + 1));
    for (std::size_t start = 0; start < rest.size();) {
      std::size_t comma = rest.find(',', start);
      if (comma == std::string::npos) comma = rest.size();
      values.push_back(std::strtod(rest.substr(start, comma - start).c_str(), nullptr));
      start = comma + 1;
    }
  }
  return figures;
}

}  // namespace vorlan::bench
