// Where frames start to pay: `queue_put` calls from the hosted application's page whose payload is
// a byte array of 256 B to 64 KiB, each size sent both ways through the whole shell, framed (the
// bridge's framing, done by the page itself so that any size can be framed) and as JSON, in
// alternating batches. The kind is empty, so the shell reads every argument and then refuses the
// call before the disk: what is measured is the transport and the reading of the arguments. The
// other way, an entry of each size is fetched from the bare scheme as the JSON queue_get answered
// and parsed, and framed and rebuilt as the bridge does. For each size and way the line gives the
// median time per call of both and the ratio framed/JSON, the median of the pairs of batches.
// See hosted_page.h for the set-up.

#include <cstdio>

#include "hosted_page.h"
#include "queue/queue.h"
#include "webview/bridge/frame.h"

namespace {

using namespace vorlan;

// Runs a script in the hosted page that times batches over four roads, framed and JSON for calls
// and for replies, and prints how they compare. main hands the page, report and a handler for the
// bare scheme to run_hosted_page, which never returns. The handler builds the reply entries the
// script asks for; after its last batch the script posts its samples as text, which report parses
// into g_figures. The registered benchmarks only replay those samples, so report fills g_figures
// before it runs them.
constexpr int kCallsPerBatch = 50;
constexpr int kBatches = 30;
// 4096 has to stay in this list: the two registered benchmarks replay its samples, and report ends
// with exit code 1 when json_4096 is empty.
const std::vector<int> kSizes = {128, 256, 512, 1024, 2048, 4096, 16384};

// For each size, a road runs one batch whose time is dropped, then BATCHES recorded ones, the
// order of the roads reversed every other round. A batch awaits its calls one by one and ignores
// rejections; 100 ms for 50 calls is recorded as 2000 microseconds per call. A framed body is
// three little-endian 32-bit numbers (JSON length, 1, payload length), then the JSON with null as
// its payload, then the raw bytes, starting at 12 plus the JSON length.
const std::string kPage = R"(<!doctype html><meta charset="utf-8"><title>frame threshold</title>
<p>frame threshold benchmark</p><script>
(async function () {
  function report(text) { return fetch('bare://localhost/results', {method: 'POST', body: text}); }
  try {
    var KEY = await (await fetch('bare://localhost/key', {method: 'POST'})).text();
    function call(type, body) {
      return fetch('ipc://localhost/queue_put', {method: 'POST', body: body,
          headers: {'Content-Type': type, 'Vorlan-Invoke-Key': KEY}})
        .then(function (response) { return response.text(); })
        .then(function (text) { return JSON.parse(text); });
    }
    // The bridge's two roads, as it takes them.
    function json(args) { return call('application/json', JSON.stringify(args)); }
    function framed(args) {
      var payload = args.payload, length = payload.length, bytes = new Uint8Array(length);
      for (var i = 0; i < length; i++) {
        var element = payload[i];
        if (typeof element !== 'number' || !(element >= 0 && element <= 255) || element % 1 !== 0) {
          throw new Error('not bytes');
        }
        bytes[i] = element;
      }
      var text = JSON.stringify(args, function (key, value) {
        return key === 'payload' && this === args ? null : value;
      });
      var head = new TextEncoder().encode('[' + text + ',[["payload"]]]');
      var body = new Uint8Array(12 + head.length + length);
      var view = new DataView(body.buffer);
      view.setUint32(0, head.length, true);
      view.setUint32(4, 1, true);
      view.setUint32(8, length, true);
      body.set(head, 12);
      body.set(bytes, 12 + head.length);
      return call('application/vnd.vorlan.framed', body);
    }
    // Replies: the same entry fetched as JSON and parsed, or fetched framed and rebuilt as the
    // bridge rebuilds it (its steps, copied).
    function replyJson(args) {
      return fetch('bare://localhost/json/' + args.payload.length, {method: 'POST'})
        .then(function (response) { return response.text(); })
        .then(function (text) { return JSON.parse(text); });
    }
    function replyFramed(args) {
      return fetch('bare://localhost/framed/' + args.payload.length, {method: 'POST'})
        .then(function (response) { return response.arrayBuffer(); })
        .then(function (buffer) {
          var body = new Uint8Array(buffer), view = new DataView(buffer);
          var jsonSize = view.getUint32(0, true), size = view.getUint32(8, true);
          var doc = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 12, jsonSize)));
          var bytes = new Uint8Array(buffer, 12 + jsonSize, size);
          Object.defineProperty(bytes, 'length', {value: size});
          doc[0].payload = Array.prototype.map.call(bytes, function (value) { return value; });
          return doc[0];
        });
    }
    var roads = {json: json, framed: framed, reply_json: replyJson, reply_framed: replyFramed};
    async function batch(road, args) {
      var start = performance.now();
      for (var i = 0; i < CALLS; i++) await road(args).catch(function () {});
      return (performance.now() - start) * 1000 / CALLS;
    }
    var lines = [];
    for (var size of SIZES) {
      var payload = [];
      for (var i = 0; i < size; i++) payload.push((i * 7) % 256);
      var args = {key: 'threshold', kind: '', payload: payload};
      var names = Object.keys(roads), times = {};
      for (var name of names) {
        times[name] = [];
        await batch(roads[name], args);
      }
      for (var b = 0; b < BATCHES; b++) {
        var order = b % 2 ? names : names.slice().reverse();
        for (var road of order) times[road].push(await batch(roads[road], args));
      }
      for (var name of names) lines.push(name + '_' + size + '=' + times[name].join(','));
    }
    await report(lines.join('\n'));
  } catch (error) {
    await report('error=' + String(error));
  }
})();
</script>)";

std::string page() {
  std::string sizes = "[";
  // The comma is left out while the text is still just "[", which gives "[128,256,...]", a
  // JavaScript array literal.
  for (int size : kSizes) sizes += (sizes.size() > 1 ? "," : "") + std::to_string(size);
  sizes += "]";
  std::string text = kPage;
  // Replaces every occurrence of these words, so the page's text must not use them in capitals for
  // anything else.
  for (auto [from, to] : {std::pair<std::string, std::string>{"SIZES", sizes},
                          {"CALLS", std::to_string(kCallsPerBatch)},
                          {"BATCHES", std::to_string(kBatches)}}) {
    // The search resumes where the new text begins, so a value containing its own placeholder
    // would loop forever; these hold only digits, commas and brackets.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// Samples in microseconds per call, one per recorded batch, under names such as "framed_4096" and
// "reply_json_128".
std::map<std::string, std::vector<double>> g_figures;

void BM_FramedPut4KiB(benchmark::State& state) {
  bench::replay_times(state, g_figures["framed_4096"], 1e6);
}
void BM_JsonPut4KiB(benchmark::State& state) {
  bench::replay_times(state, g_figures["json_4096"], 1e6);
}
// One iteration per recorded batch, so the count follows kBatches.
BENCHMARK(BM_FramedPut4KiB)->UseManualTime()->Iterations(kBatches)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonPut4KiB)->UseManualTime()->Iterations(kBatches)->Unit(benchmark::kMicrosecond);

// Runs when the page posts its results, and the process exits once it returns, so the benchmarks
// and all printing have to happen in here.
void report(std::string_view text) {
  g_figures = bench::parse_figures(text);
  // The script reports its own failure as an "error=" line. Looking up a missing json_4096 inserts
  // an empty vector, so a text without figures is caught as well.
  if (g_figures.contains("error") || g_figures["json_4096"].empty()) {
    std::fprintf(stderr, "the page failed: %.*s\n", static_cast<int>(text.size()), text.data());
    std::_Exit(1);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int size : kSizes) {
    for (std::string way : {"", "reply_"}) {
      const auto& framed = g_figures[way + "framed_" + std::to_string(size)];
      const auto& json = g_figures[way + "json_" + std::to_string(size)];
      // The ratio is taken per pair of batches before the median, so it can differ from the
      // quotient of the two printed times: pairs 10/20, 20/40 and 50/30 have medians 20 and 30,
      // yet their median ratio is 0.5. Below 1, framing is faster.
      std::printf("%6d bytes, %-7s framed %.1f us, JSON %.1f us, ratio framed/JSON %.3f\n", size,
                  way.empty() ? "call:" : "reply:", bench::median_of(framed),
                  bench::median_of(json), bench::median_of(bench::pair_ratios(framed, json)));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::run_hosted_page(
      argc, argv, page(), report,
      [](WebKitURISchemeRequest* request, std::string_view path, std::vector<std::uint8_t>) {
        if (path.starts_with("/json/") || path.starts_with("/framed/")) {
          // "/json/4096" and "/framed/4096" both yield 4096. std::stoul throws where no digits
          // follow the last slash; the script always appends the payload's length.
          const std::size_t size = std::stoul(std::string(path.substr(path.rfind('/') + 1)));
          queue::QueueEntry entry{"threshold", "photo", std::vector<std::uint8_t>(size)};
          // The cast wraps at 256, giving the same bytes as the script's (i * 7) % 256: for i =
          // 37, 259 becomes 3. The entry is built anew for each request, so both reply roads bear
          // that cost.
          for (std::size_t i = 0; i < size; ++i)
            entry.payload[i] = static_cast<std::uint8_t>(i * 7);
          if (path.starts_with("/json/")) {
            bench::answer_bare(request, queue::entry_reply_json(entry));
            return;
          }
          // The null holds the payload's place; the script overwrites it with the array it
          // rebuilds from the raw bytes.
          const std::string json = R"([{"key":"threshold","kind":"photo","payload":null},)"
                                   R"([["payload"]]])";
          const std::size_t sizes[] = {size};
          // The script finds the bytes by the lengths in the head, so the JSON and then the
          // payload must follow it in this order, with nothing between them.
          std::string framed = webview::frame_head(json.size(), sizes) + json;
          framed.append(entry.payload.begin(), entry.payload.end());
          bench::answer_bare(request, framed, "application/vnd.vorlan.framed");
          return;
        }
        bench::answer_bare(request, "null");
      });
}
