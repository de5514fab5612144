// `queue_get` of a 40 MiB entry to the hosted application's page script, until the page holds the
// value, against the JSON road in the same run: the same entry read by the queue and answered as
// the JSON the shell answered before frames (entry_reply_json), fetched and parsed by the page as
// the bridge did. The JSON road's handler sits behind the bare scheme (the switch that forces JSON
// lives here, not in the program): it skips the key, the access check and the dispatch, which
// cost microseconds.
//
// To tell where the time goes the page also times a fetch of the 40 MiB as raw bytes (transfer)
// and the bridge's rebuilding of the array of numbers from them (its loop, copied); the program
// times the queue's read of the entry file. The ratio is the median of the rounds' ratios. See
// hosted_page.h and page_rounds.h for the set-up.

#include <chrono>
#include <cstdio>

#include "hosted_page.h"
#include "page_rounds.h"
#include "queue/queue.h"

namespace {

using namespace vorlan;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 6;
constexpr int kPauseMs = 1500;
constexpr std::size_t kPayloadBytes = 40 * 1024 * 1024;
constexpr const char* kKey = "bench-get-large";
const std::vector<std::string> kStepNames = {"command", "json", "transfer", "rebuild"};

const std::string kSetup = R"(
    await bare('/prepare');
    function check(entry) {
      if (!entry || entry.key !== 'bench-get-large' || entry.payload.length !== PAYLOAD_BYTES ||
          entry.payload[PAYLOAD_BYTES - 1] !== (PAYLOAD_BYTES - 1) % 251) {
        throw new Error('queue_get did not give the entry back');
      }
    }
    check(await vorlanBridge.invoke('queue_get', {key: 'bench-get-large'}));
    var raw = new Uint8Array(await (await fetch('bare://localhost/bytes', {method: 'POST'}))
                                 .arrayBuffer());)";

const std::string kSteps = R"(
      command: function () {
        return vorlanBridge.invoke('queue_get', {key: 'bench-get-large'}).then(check);
      },
      json: function () {
        return post('bare://localhost/get_json', 'application/json', '{}').then(check);
      },
      transfer: function () {
        return fetch('bare://localhost/bytes', {method: 'POST'})
          .then(function (response) { return response.arrayBuffer(); })
          .then(function (buffer) { raw = new Uint8Array(buffer); });
      },
      // What the bridge does with the bytes it receives (its steps, copied).
      rebuild: function () {
        var view = new Uint8Array(raw.buffer);
        Object.defineProperty(view, 'length', {value: view.length});
        Array.prototype.map.call(view, function (value) { return value; });
      })";

std::string page() {
  std::string setup = kSetup;
  const std::string size = std::to_string(kPayloadBytes);
  for (std::size_t at; (at = setup.find("PAYLOAD_BYTES")) != std::string::npos;) {
    setup.replace(at, 13, size);
  }
  return bench::rounds_page("queue_get of a large entry", setup, kSteps, kRounds, kPauseMs);
}

queue::QueueEntry entry() {
  queue::QueueEntry made{kKey, "photo", std::vector<std::uint8_t>(kPayloadBytes)};
  for (std::size_t i = 0; i < kPayloadBytes; ++i)
    made.payload[i] = static_cast<std::uint8_t>(i % 251);
  return made;
}

double median_read_ms() {
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    auto got = queue::queue_get(bench::hosted_app_data(), kKey);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!got || !*got) std::_Exit(1);
  }
  return bench::median_of(times);
}

void report(std::string_view text) {
  const auto& figures = bench::run_over_report(text, kStepNames, kRounds);
  const double command = bench::median_of(figures.at("command"));
  const double transfer = bench::median_of(figures.at("transfer"));
  const double rebuild = bench::median_of(figures.at("rebuild"));
  const double read = median_read_ms();
  std::printf("payload %zu bytes, medians of %d rounds:\n", kPayloadBytes, kRounds);
  std::printf(
      "  command %.0f ms: reading the entry file %.0f, transfer %.0f, rebuilding the array %.0f, "
      "the rest (bridge, access check, dispatch, framing) %.0f\n",
      command, read, transfer, rebuild, command - read - transfer - rebuild);
  std::printf("  json    %.0f ms\n", bench::median_of(figures.at("json")));
  bench::print_each_round(figures, kStepNames);
  bench::print_ratio(figures, "command", "json", "the JSON road", 0.5);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::replay_rounds(
      {{"BM_QueueGetLargeCommand", "command"}, {"BM_QueueGetLargeJsonRoad", "json"}}, kRounds);
  bench::run_hosted_page(
      argc, argv, page(), report,
      [](WebKitURISchemeRequest* request, std::string_view path, std::vector<std::uint8_t>) {
        if (path == "/prepare") {
          if (auto put = queue::queue_put(bench::hosted_app_data(), kKey, "photo", entry().payload);
              !put) {
            std::fprintf(stderr, "queue_put: %s\n", put.error().c_str());
            std::_Exit(1);
          }
        }
        if (path == "/get_json") {
          auto got = queue::queue_get(bench::hosted_app_data(), kKey);
          bench::answer_bare(request, queue::entry_reply_json(got ? *got : std::nullopt));
          return;
        }
        if (path == "/bytes") {
          const auto payload = entry().payload;
          bench::answer_bare(
              request,
              std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()),
              "application/octet-stream");
          return;
        }
        bench::answer_bare(request, "null");
      });
}
