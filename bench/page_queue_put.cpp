// `queue_put` of a 40 MiB payload from the hosted application's page script, end to end, against
// a bare POST of the same JSON body to a handler that checks nothing and writes the body durably
// (write, fsync, rename, fsync of the directory), as the queue writes an entry.
//
// Each round, in alternating order, the page times: the command through the bridge (which writes
// the arguments as JSON itself); the bare POST, with its JSON.stringify; and, to tell where the
// time goes, JSON.stringify alone (page-side serialising) and a POST of the ready body to a handler
// that only reads it (transfer). A pause before each step lets the engine collect the previous
// step's garbage, which would otherwise be charged to whichever step comes next; a first round is
// a warm-up and is not counted. After the page, the program times the two native steps alone on
// the same bytes: reading the `payload` argument from the JSON body (decoding) and `queue_put`
// (encoding the entry, writing and syncing it). The last line is the median of the rounds' ratios,
// command over bare. See hosted_page.h for the set-up.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "hosted_page.h"
#include "queue/queue.h"
#include "webview/args.h"

namespace {

using namespace vorlan;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 6;
constexpr int kPauseMs = 1500;
constexpr std::size_t kPayloadBytes = 40 * 1024 * 1024;

const std::string kPage = R"(<!doctype html><meta charset="utf-8"><title>queue_put</title>
<p>queue_put benchmark</p><script>
(async function () {
  function post(path, body) {
    return fetch('bare://localhost' + path, {method: 'POST',
        headers: {'Content-Type': 'application/json', 'Vorlan-Invoke-Key': 'not checked'},
        body: body})
      .then(function (response) { return response.text(); })
      .then(function (text) { return JSON.parse(text); });
  }
  function report(text) { return fetch('bare://localhost/results', {method: 'POST', body: text}); }
  function pause(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }
  async function time(step) {
    await pause(PAUSE_MS);
    var start = performance.now();
    await step();
    return performance.now() - start;
  }
  try {
    var payload = [];
    for (var i = 0; i < PAYLOAD_BYTES; i++) payload.push(i % 256);
    var args = {key: 'bench-put', kind: 'action', payload: payload};
    var figures = {command: [], bare: [], serialise: [], transfer: []};
    var steps = {
      command: function () { return vorlanBridge.invoke('queue_put', args); },
      bare: function () { return post('/put', JSON.stringify(args)); },
      serialise: function () { JSON.stringify(args); },
      transfer: null
    };
    for (var round = -1; round < ROUNDS; round++) {
      var body = JSON.stringify(args);
      steps.transfer = function () { return post('/sink', body); };
      var order = round % 2 === 0 ? ['command', 'bare', 'serialise', 'transfer']
                                  : ['transfer', 'serialise', 'bare', 'command'];
      for (var k = 0; k < order.length; k++) {
        var ms = await time(steps[order[k]]);
        if (round >= 0) figures[order[k]].push(ms);
      }
      body = null;
    }
    await report(Object.keys(figures).map(function (name) {
      return name + '=' + figures[name].join(',');
    }).join('\n'));
  } catch (error) {
    await report('error=' + String(error));
  }
})();
</script>)";

std::string page() {
  std::string text = kPage;
  for (auto [from, to] : {std::pair<std::string, std::size_t>{"PAYLOAD_BYTES", kPayloadBytes},
                          {"ROUNDS", kRounds},
                          {"PAUSE_MS", kPauseMs}}) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, from.size(), std::to_string(to));
    }
  }
  return text;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<double> g_bare_write_ms;
std::size_t g_body_bytes = 0;

// The bare durable write of the body, as the queue writes an entry file.
void write_durably(const std::vector<std::uint8_t>& body) {
  const auto start = Clock::now();
  const std::filesystem::path dir = bench::hosted_app_data() / "bare";
  std::filesystem::create_directories(dir);
  const std::string partial = (dir / "body.partial").string();
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::size_t done = 0;
  while (fd >= 0 && done < body.size()) {
    const ssize_t wrote = ::write(fd, body.data() + done, body.size() - done);
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  const bool synced = fd >= 0 && done == body.size() && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool committed = synced && ::rename(partial.c_str(), (dir / "body.entry").c_str()) == 0 &&
                         dir_fd >= 0 && ::fsync(dir_fd) == 0;
  if (dir_fd >= 0) ::close(dir_fd);
  if (!committed) {
    std::perror("bare durable write");
    std::_Exit(1);
  }
  g_bare_write_ms.push_back(ms_since(start));
  g_body_bytes = body.size();
}

// The native steps of the command alone, on the same bytes: reading the payload argument, and the
// queue's put (encode, write, sync, rename, sync).
struct NativeSteps {
  double decode_ms;
  double write_ms;
};

NativeSteps time_native_steps(const std::string& body) {
  std::vector<double> decode, write;
  for (int i = 0; i < 3; ++i) {
    webview::CommandCall call{.name = "queue_put", .payload = webview::JsonPayload{body}};
    auto start = Clock::now();
    auto payload = webview::read_bytes_arg(call, "payload");
    decode.push_back(ms_since(start));
    if (!payload || payload->size() != kPayloadBytes) {
      std::fprintf(stderr, "the payload did not decode\n");
      std::_Exit(1);
    }
    start = Clock::now();
    auto put =
        queue::queue_put(bench::hosted_app_data(), "bench-direct", "action", std::move(*payload));
    write.push_back(ms_since(start));
    if (!put) {
      std::fprintf(stderr, "queue_put: %s\n", put.error().c_str());
      std::_Exit(1);
    }
  }
  return {bench::median_of(decode), bench::median_of(write)};
}

std::string body_of_args() {
  std::string body = R"({"key":"bench-put","kind":"action","payload":[)";
  for (std::size_t i = 0; i < kPayloadBytes; ++i) {
    if (i != 0) body += ',';
    body += std::to_string(i % 256);
  }
  return body + "]}";
}

std::map<std::string, std::vector<double>> g_figures;

void BM_QueuePutCommand(benchmark::State& state) {
  bench::replay_times(state, g_figures["command"], 1e3);
}
void BM_BarePostAndDurableWrite(benchmark::State& state) {
  bench::replay_times(state, g_figures["bare"], 1e3);
}
BENCHMARK(BM_QueuePutCommand)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePostAndDurableWrite)
    ->UseManualTime()
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

void report(std::string_view text) {
  g_figures = bench::parse_figures(text);
  for (const char* name : {"command", "bare", "serialise", "transfer"}) {
    if (g_figures.contains("error") || g_figures[name].size() != kRounds) {
      std::fprintf(stderr, "the page failed: %.*s\n", static_cast<int>(text.size()), text.data());
      std::_Exit(1);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const NativeSteps native = time_native_steps(body_of_args());
  const double command = bench::median_of(g_figures["command"]);
  const double bare = bench::median_of(g_figures["bare"]);
  const double serialise = bench::median_of(g_figures["serialise"]);
  const double transfer = bench::median_of(g_figures["transfer"]);
  const double bare_write = bench::median_of(g_bare_write_ms);
  std::printf("payload %zu bytes, JSON body %zu bytes, medians of %d rounds:\n", kPayloadBytes,
              g_body_bytes, kRounds);
  std::printf(
      "  command %.0f ms: page-side serialising %.0f, transfer %.0f, decoding %.0f, "
      "writing %.0f, the rest (bridge, access check, dispatch, reply) %.0f\n",
      command, serialise, transfer, native.decode_ms, native.write_ms,
      command - serialise - transfer - native.decode_ms - native.write_ms);
  std::printf(
      "  bare    %.0f ms: page-side serialising %.0f, transfer %.0f, durable write %.0f, "
      "the rest %.0f\n",
      bare, serialise, transfer, bare_write, bare - serialise - transfer - bare_write);
  for (const char* name : {"command", "bare", "serialise", "transfer"}) {
    std::printf("  each round, %-9s:", name);
    for (double ms : g_figures[name]) std::printf(" %.0f", ms);
    std::printf(" ms\n");
  }
  std::printf("ratio command/bare, median of the rounds: %.3f (goal: at most 1.2)\n",
              bench::median_of(bench::pair_ratios(g_figures["command"], g_figures["bare"])));
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::run_hosted_page(
      argc, argv, page(),
      [](WebKitURISchemeRequest* request, std::string_view path, std::vector<std::uint8_t> body) {
        if (path == "/results") {
          report(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        }
        if (path == "/put") write_durably(body);
        bench::answer_bare(request, "null");
      });
}
