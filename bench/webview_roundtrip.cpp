// Round trip of a no-op command from page script to the command handler and back, through the GTK
// backend on the real engine, against the same fetch answered by a bare scheme handler with no
// checks at all (no invocation key, no access check, no handler, no reply routing).
//
// The baseline scheme is registered exactly like the bridge's (secure, CORS-enabled) and its
// handler does only what the engine needs: it reads the body and answers JSON null with the
// allowed origin, as the bridge does. The page times batches of sequential calls with
// performance.now(), alternating the two kinds; each batch gives the mean microseconds of one call
// in it. A command batch and the bare batch run next to it make a pair: the ratio reported is the
// median of the pairs' ratios, which the load of a shared machine moves far less than it moves
// either time. The last line is the ratio.
//
// Needs a display: without DISPLAY it runs itself again under `xvfb-run -a`. The engine's profile
// goes to a temporary folder.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bare_answer.h"
#include "bench_support.h"
#include "webview/app.h"
#include "webview/builder.h"
#include "webview/gtk/gtk_backend.h"

namespace {

using namespace vorlan::webview;

constexpr int kCallsPerBatch = 50;
constexpr int kBatches = 160;
constexpr int kWarmUpCalls = 300;

// Both kinds of call are made by the same function, so the page-side work is the same; only the
// URL differs.
const std::string kPage = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<p>round trip benchmark</p><script src="/bench.js"></script></body></html>)";

const std::string kScript = R"((async function () {
  var key = 'not checked by the bare handler';
  function call(url) {
    return fetch(url, {method: 'POST',
                       headers: {'Content-Type': 'application/json', 'Vorlan-Invoke-Key': key},
                       body: '{}'})
      .then(function (response) { return response.text(); })
      .then(function (text) { return JSON.parse(text); });
  }
  var bare = function () { return call('bare://localhost/noop'); };
  var command = function () { return vorlanBridge.invoke('noop', {}); };
  async function batch(one, calls) {
    var start = performance.now();
    for (var i = 0; i < calls; i++) await one();
    return (performance.now() - start) * 1000 / calls;
  }
  await batch(command, CALLS_WARM);
  await batch(bare, CALLS_WARM);
  var commandTimes = [], bareTimes = [];
  for (var b = 0; b < BATCHES; b++) {
    if (b % 2 === 0) {
      commandTimes.push(await batch(command, CALLS));
      bareTimes.push(await batch(bare, CALLS));
    } else {
      bareTimes.push(await batch(bare, CALLS));
      commandTimes.push(await batch(command, CALLS));
    }
  }
  await vorlanBridge.invoke('results', {command: commandTimes.join(','), bare: bareTimes.join(',')});
})();
)";

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

class BenchPages : public AssetProvider {
 public:
  void prepare(const AppHandle&) override {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    std::string script = replace_all(kScript, "CALLS_WARM", std::to_string(kWarmUpCalls));
    script = replace_all(script, "CALLS", std::to_string(kCallsPerBatch));
    script = replace_all(script, "BATCHES", std::to_string(kBatches));
    const std::string& text = key == "/bench.js" ? script : kPage;
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }
  std::vector<StoredAsset> iterate() const override { return {}; }
  std::vector<CspHash> csp_hashes(std::string_view) const override { return {}; }
};

// The baseline: answers every request at once, with no checks.
void answer_bare(WebKitURISchemeRequest* request, gpointer) {
  const bool preflight = vorlan::bench::is_preflight(request);
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char chunk[4096];
    while (g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr) > 0) {
    }
    g_object_unref(body);
  }
  vorlan::bench::answer_bare(request, preflight ? "" : "null", "application/json", preflight);
}

std::vector<double> parse_times(const std::string& text) {
  std::vector<double> times;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    times.push_back(std::strtod(text.substr(start, end - start).c_str(), nullptr));
    start = end + 1;
  }
  return times;
}

std::vector<double> g_command_times;
std::vector<double> g_bare_times;

// Each iteration is one batch measured by the page: its mean time per call, in microseconds.
void BM_CommandRoundTrip(benchmark::State& state) {
  vorlan::bench::replay_times(state, g_command_times, 1e6);
}
void BM_BareIpcFetch(benchmark::State& state) {
  vorlan::bench::replay_times(state, g_bare_times, 1e6);
}
BENCHMARK(BM_CommandRoundTrip)
    ->UseManualTime()
    ->Iterations(kBatches)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareIpcFetch)->UseManualTime()->Iterations(kBatches)->Unit(benchmark::kMicrosecond);

void report_and_exit(const std::string& command, const std::string& bare) {
  g_command_times = parse_times(command);
  g_bare_times = parse_times(bare);
  if (g_command_times.empty() || g_bare_times.empty()) {
    std::fprintf(stderr, "the page sent no timings\n");
    std::exit(1);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::vector<double> ratios = vorlan::bench::pair_ratios(g_command_times, g_bare_times);
  std::printf(
      "median round trip: command %.1f us, bare ipc fetch %.1f us (%d pairs of batches of "
      "%d calls)\n",
      vorlan::bench::median_of(g_command_times), vorlan::bench::median_of(g_bare_times), kBatches,
      kCallsPerBatch);
  std::printf("ratio command/bare, median of the pairs: %.3f (goal: at most 1.1)\n",
              vorlan::bench::median_of(ratios));
  std::fflush(stdout);
  std::_Exit(0);
}

bool handle(CommandCall call) {
  if (call.name == "noop") {
    call.reply.resolve("null");
    return true;
  }
  if (call.name == "results") {
    const std::string& text = std::get<JsonPayload>(call.payload).text;
    auto field = [&](const std::string& name) {
      const std::size_t at = text.find("\"" + name + "\":\"");
      if (at == std::string::npos) return std::string();
      const std::size_t begin = at + name.size() + 4;
      return text.substr(begin, text.find('"', begin) - begin);
    };
    report_and_exit(field("command"), field("bare"));
  }
  return false;
}

AccessRules bench_rules() {
  AccessRules rules;
  rules.has_app_manifest = true;  // every call goes through the access check, as in the shell
  for (const char* command : {"noop", "results"}) {
    CommandGrant grant;
    grant.origin = LocalOrigin{};
    grant.window_patterns = {"main"};
    rules.allowed_grants[command].push_back(std::move(grant));
  }
  return rules;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr) {
    // -noreset: the display server's signal on each reset could cut short xvfb-run's own cleanup.
    std::vector<char*> again{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                             const_cast<char*>("-s"), const_cast<char*>("-noreset")};
    for (int i = 0; i < argc; ++i) again.push_back(argv[i]);
    again.push_back(nullptr);
    execvp("xvfb-run", again.data());
    std::perror("xvfb-run");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  // A profile of its own, away from the user's.
  gchar* scratch = g_dir_make_tmp("vorlan-bench-XXXXXX", nullptr);
  g_setenv("XDG_DATA_HOME", scratch, TRUE);
  g_setenv("XDG_CACHE_HOME", scratch, TRUE);

  AppContext context;
  context.configuration.product_name = "VORLAN round trip";
  context.configuration.executable_name = "vorlan-bench";
  context.configuration.app_identifier = "org.vorlan.bench";
  context.configuration.freeze_object_prototype = true;
  context.access_rules = bench_rules();
  context.page_provider = std::make_unique<BenchPages>();

  Builder builder;
  builder.command_handler(&handle);
  builder.setup([](const AppHandle& app) -> std::expected<void, std::string> {
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bare", &answer_bare,
                                           nullptr, nullptr);
    WebKitSecurityManager* security =
        webkit_web_context_get_security_manager(webkit_web_context_get_default());
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
    WindowConfig config;
    config.label = "main";
    config.url = AppPage{"bench.html"};
    auto window = app.create_window(std::move(config));
    if (!window) return std::unexpected(window.error());
    return {};
  });
  auto app = std::move(builder).build(std::move(context), gtk::make_gtk_backend());
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 1;
  }
  std::move(*app).run();
}
