// `queue_get` of a 1 KiB entry from the hosted application's page script through the whole stack
// (bridge, invocation key, access check, dispatch, queue read, reply), against a bare fetch that
// gets a reply of the same bytes from a handler that checks nothing and reads no file.
//
// The page stores the entry once through `queue_put`, checks that `queue_get` gives it back, then
// times batches of sequential calls with performance.now(), alternating the two kinds; both kinds
// send the same headers and parse the reply the same way. A command batch and the bare batch next
// to it make a pair; the ratio reported is the median of the pairs' ratios. The last line is the
// ratio. Before it, the same for a `queue_put` of the payload that the queue refuses for its empty
// kind once its arguments are read (the road of a small put without the disk), against a bare POST
// of the same JSON. See hosted_page.h for the set-up.

#include <cstdio>

#include "hosted_page.h"
#include "queue/queue.h"

namespace {

using namespace vorlan;

constexpr int kCallsPerBatch = 50;
constexpr int kBatches = 120;
constexpr int kWarmUpCalls = 300;
constexpr std::size_t kPayloadBytes = 1024;

const std::string kPage = R"(<!doctype html><meta charset="utf-8"><title>queue_get</title>
<p>queue_get benchmark</p><script>
(async function () {
  var KEY = 'bench-get';
  function report(text) { return fetch('bare://localhost/results', {method: 'POST', body: text}); }
  try {
    var payload = [];
    for (var i = 0; i < PAYLOAD_BYTES; i++) payload.push(i % 256);
    await vorlanBridge.invoke('queue_put', {key: KEY, kind: 'action', payload: payload});
    var entry = await vorlanBridge.invoke('queue_get', {key: KEY});
    if (!entry || JSON.stringify(entry.payload) !== JSON.stringify(payload)) {
      throw new Error('queue_get did not give the entry back');
    }
    // The bridge sends these headers and parses the reply text; the bare call does the same.
    function bare() {
      return fetch('bare://localhost/get', {method: 'POST',
          headers: {'Content-Type': 'application/json', 'Vorlan-Invoke-Key': 'not checked'},
          body: JSON.stringify({key: KEY})})
        .then(function (response) { return response.text(); })
        .then(function (text) { return JSON.parse(text); });
    }
    function command() { return vorlanBridge.invoke('queue_get', {key: KEY}); }
    // queue_put of the same payload with an empty kind, which the queue refuses once every argument
    // has been read, before the disk: the road of a small put without its write. Against the same
    // arguments POSTed as JSON to the bare handler.
    var entry = {key: KEY, kind: '', payload: payload};
    function put() {
      return vorlanBridge.invoke('queue_put', entry).catch(function (error) {
        if (String(error).indexOf('kind') < 0) throw error;
      });
    }
    function barePut() {
      return fetch('bare://localhost/put', {method: 'POST',
          headers: {'Content-Type': 'application/json', 'Vorlan-Invoke-Key': 'not checked'},
          body: JSON.stringify(entry)})
        .then(function (response) { return response.text(); })
        .then(function (text) { return JSON.parse(text); });
    }
    // The same road with a command that reads no file: what the queue read itself costs.
    function capabilities() { return vorlanBridge.invoke('native_capabilities', {}); }
    async function batch(one, calls) {
      var start = performance.now();
      for (var i = 0; i < calls; i++) await one();
      return (performance.now() - start) * 1000 / calls;
    }
    await batch(command, WARM_CALLS);
    await batch(bare, WARM_CALLS);
    await batch(capabilities, WARM_CALLS);
    var commandTimes = [], bareTimes = [], capabilitiesTimes = [];
    for (var b = 0; b < BATCHES; b++) {
      if (b % 2 === 0) {
        commandTimes.push(await batch(command, CALLS));
        bareTimes.push(await batch(bare, CALLS));
      } else {
        bareTimes.push(await batch(bare, CALLS));
        commandTimes.push(await batch(command, CALLS));
      }
      if (b % 4 === 0) capabilitiesTimes.push(await batch(capabilities, CALLS));
    }
    await batch(put, WARM_CALLS / 10);
    await batch(barePut, WARM_CALLS / 10);
    var putTimes = [], barePutTimes = [];
    for (var p = 0; p < BATCHES / 4; p++) {
      if (p % 2 === 0) {
        putTimes.push(await batch(put, CALLS));
        barePutTimes.push(await batch(barePut, CALLS));
      } else {
        barePutTimes.push(await batch(barePut, CALLS));
        putTimes.push(await batch(put, CALLS));
      }
    }
    await report('command=' + commandTimes.join(',') + '\nbare=' + bareTimes.join(',') +
                 '\ncapabilities=' + capabilitiesTimes.join(',') + '\nput=' + putTimes.join(',') +
                 '\nbare_put=' + barePutTimes.join(','));
  } catch (error) {
    await report('error=' + String(error));
  }
})();
</script>)";

std::string page() {
  std::string text = kPage;
  for (auto [from, to] :
       {std::pair<std::string, int>{"PAYLOAD_BYTES", static_cast<int>(kPayloadBytes)},
        {"WARM_CALLS", kWarmUpCalls},
        {"BATCHES", kBatches},
        {"CALLS", kCallsPerBatch}}) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, from.size(), std::to_string(to));
    }
  }
  return text;
}

// The reply the bare handler gives: the bytes of the shell's own reply for the same entry.
std::string bare_reply() {
  queue::QueueEntry entry{"bench-get", "action", {}};
  for (std::size_t i = 0; i < kPayloadBytes; ++i) entry.payload.push_back(i % 256);
  return queue::entry_reply_json(entry);
}

std::vector<double> g_command_us;
std::vector<double> g_bare_us;

void BM_QueueGetCommand(benchmark::State& state) { bench::replay_times(state, g_command_us, 1e6); }
void BM_BareFetchSameSize(benchmark::State& state) { bench::replay_times(state, g_bare_us, 1e6); }
BENCHMARK(BM_QueueGetCommand)->UseManualTime()->Iterations(kBatches)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareFetchSameSize)
    ->UseManualTime()
    ->Iterations(kBatches)
    ->Unit(benchmark::kMicrosecond);

void report(std::string_view text) {
  auto figures = bench::parse_figures(text);
  if (figures.contains("error") || figures["command"].empty() || figures["bare"].empty()) {
    std::fprintf(stderr, "the page failed: %.*s\n", static_cast<int>(text.size()), text.data());
    std::_Exit(1);
  }
  g_command_us = figures["command"];
  g_bare_us = figures["bare"];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::vector<double> ratios = bench::pair_ratios(g_command_us, g_bare_us);
  std::printf(
      "reply of %zu bytes; median per call: queue_get %.1f us, bare fetch %.1f us "
      "(%d pairs of batches of %d calls)\n",
      bare_reply().size(), bench::median_of(g_command_us), bench::median_of(g_bare_us), kBatches,
      kCallsPerBatch);
  if (!figures["capabilities"].empty()) {
    std::printf("the same road to a command that reads no file (native_capabilities): %.1f us\n",
                bench::median_of(figures["capabilities"]));
  }
  std::printf(
      "queue_put of the payload refused for its kind, median per call: %.1f us, bare %.1f us\n",
      bench::median_of(figures["put"]), bench::median_of(figures["bare_put"]));
  std::printf("ratio queue_put/bare, median of the pairs: %.3f\n",
              bench::median_of(bench::pair_ratios(figures["put"], figures["bare_put"])));
  std::printf("ratio queue_get/bare, median of the pairs: %.3f (goal: at most 1.1)\n",
              bench::median_of(ratios));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string reply = bare_reply();
  bench::run_hosted_page(
      argc, argv, page(), report,
      [reply](WebKitURISchemeRequest* request, std::string_view, std::vector<std::uint8_t>) {
        bench::answer_bare(request, reply);
      });
}
