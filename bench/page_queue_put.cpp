// `queue_put` of a 40 MiB payload from the hosted application's page script, end to end, against
// two baselines in the same run:
//  - the JSON road: the same call as the bridge made it before frames, the arguments written by
//    JSON.stringify and POSTed as JSON with the invocation key, through the whole shell (the
//    switch that forces JSON lives here, in the page, not in the program);
//  - bare: the page's array turned into bytes by the engine (new Uint8Array) and POSTed raw to a
//    handler that checks nothing and writes the body durably (write, fsync, rename, fsync of the
//    directory), as the queue writes an entry.
//
// Each round, in alternating order, the page times the command, the JSON road and the bare POST,
// and, to tell where the time goes, the page-side framing alone (the bridge's loop over the array,
// copied) and a POST of a ready 40 MiB body to a handler that only reads it (transfer). A pause
// before each step lets the engine collect the previous step's garbage; a first round is a warm-up
// and is not counted. After the page, the program times the native steps alone on the same bytes:
// reading the framed body and taking the payload argument (reading), and `queue_put` (encoding the
// entry, writing and syncing it). The ratios are the medians of the rounds' ratios. See
// hosted_page.h for the set-up.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "hosted_page.h"
#include "page_rounds.h"
#include "queue/queue.h"
#include "webview/bridge/args.h"
#include "webview/bridge/frame.h"

namespace {

using namespace vorlan;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 6;
constexpr int kPauseMs = 1500;
constexpr std::size_t kPayloadBytes = 40 * 1024 * 1024;
const std::vector<std::string> kStepNames = {"command", "json", "bare", "framing", "transfer"};

// Script of the page (page_rounds.h).
const std::string kSetup = R"(
    var payload = [];
    for (var i = 0; i < PAYLOAD_BYTES; i++) payload.push(i % 256);
    var args = {key: 'bench-put', kind: 'action', payload: payload};
    var ready = new Uint8Array(PAYLOAD_BYTES);)";

const std::string kSteps = R"(
      command: function () { return vorlanBridge.invoke('queue_put', args); },
      json: function () {
        return post('ipc://localhost/queue_put', 'application/json', JSON.stringify(args));
      },
      bare: function () {
        return post('bare://localhost/put', 'application/octet-stream', new Uint8Array(payload));
      },
      // What the bridge does to the array before it sends it (its loop, copied).
      framing: function () {
        var length = payload.length;
        var bytes = new Uint8Array(new ArrayBuffer(65536 + length), 65536, length);
        for (var i = 0; i < length; i++) {
          var element = payload[i];
          if (typeof element !== 'number' || !(element >= 0 && element <= 255) ||
              element % 1 !== 0) {
            throw new Error('not bytes');
          }
          bytes[i] = element;
        }
      },
      transfer: function () {
        return post('bare://localhost/sink', 'application/octet-stream', ready);
      })";

std::string page() {
  std::string setup = kSetup;
  const std::string size = std::to_string(kPayloadBytes);
  setup.replace(setup.find("PAYLOAD_BYTES"), 13, size);
  setup.replace(setup.find("PAYLOAD_BYTES"), 13, size);
  return bench::rounds_page("queue_put", setup, kSteps, kRounds, kPauseMs);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<double> g_bare_write_ms;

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
}

std::vector<std::uint8_t> payload_bytes() {
  std::vector<std::uint8_t> bytes(kPayloadBytes);
  for (std::size_t i = 0; i < kPayloadBytes; ++i) bytes[i] = static_cast<std::uint8_t>(i % 256);
  return bytes;
}

// The body the bridge sends for the page's arguments.
std::vector<std::uint8_t> framed_body() {
  const std::string json = R"([{"key":"bench-put","kind":"action","payload":null},[["payload"]]])";
  const std::size_t sizes[] = {kPayloadBytes};
  const std::string head = webview::frame_head(json.size(), sizes) + json;
  std::vector<std::uint8_t> body(head.begin(), head.end());
  const auto payload = payload_bytes();
  body.insert(body.end(), payload.begin(), payload.end());
  return body;
}

// The native steps of the command alone, on the same bytes: reading the framed body and taking the
// payload argument out of it, and the queue's put (encode, write, sync, rename, sync).
struct NativeSteps {
  double read_ms;
  double write_ms;
  std::size_t entry_bytes;
};

NativeSteps time_native_steps() {
  std::vector<double> read, write;
  for (int i = 0; i < 3; ++i) {
    std::vector<std::uint8_t> body = framed_body();
    auto start = Clock::now();
    auto framed = webview::framed_payload(std::move(body));
    if (!framed) {
      std::fprintf(stderr, "the frame did not read: %s\n", framed.error().c_str());
      std::_Exit(1);
    }
    webview::CommandCall call{.name = "queue_put", .payload = std::move(*framed)};
    auto payload = webview::ArgumentReader(call).bytes("payload");
    read.push_back(ms_since(start));
    if (!payload || payload->size() != kPayloadBytes) {
      std::fprintf(stderr, "the payload did not read\n");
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
  const auto entry = bench::hosted_app_data() / "offline-queue" / "bench-direct.entry";
  return {bench::median_of(read), bench::median_of(write),
          static_cast<std::size_t>(std::filesystem::file_size(entry))};
}

void report(std::string_view text) {
  const auto& figures = bench::run_over_report(text, kStepNames, kRounds);
  const NativeSteps native = time_native_steps();
  const double command = bench::median_of(figures.at("command"));
  const double bare = bench::median_of(figures.at("bare"));
  const double framing = bench::median_of(figures.at("framing"));
  const double transfer = bench::median_of(figures.at("transfer"));
  const double bare_write = bench::median_of(g_bare_write_ms);
  std::printf("payload %zu bytes (an entry file of %zu bytes), medians of %d rounds:\n",
              kPayloadBytes, native.entry_bytes, kRounds);
  std::printf(
      "  command %.0f ms: page-side framing %.0f, transfer %.0f, reading the frame %.0f, "
      "writing the entry %.0f, the rest (bridge, access check, dispatch, reply) %.0f\n",
      command, framing, transfer, native.read_ms, native.write_ms,
      command - framing - transfer - native.read_ms - native.write_ms);
  std::printf("  json    %.0f ms\n", bench::median_of(figures.at("json")));
  std::printf("  bare    %.0f ms: transfer %.0f, durable write %.0f, the rest %.0f\n", bare,
              transfer, bare_write, bare - transfer - bare_write);
  bench::print_each_round(figures, kStepNames);
  bench::print_ratio(figures, "command", "json", "the JSON road", 0.35);
  bench::print_ratio(figures, "command", "bare", "the bare raw POST and durable write", 1.2);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::replay_rounds({{"BM_QueuePutCommand", "command"},
                        {"BM_QueuePutJsonRoad", "json"},
                        {"BM_BareRawPostAndDurableWrite", "bare"}},
                       kRounds);
  bench::run_hosted_page(
      argc, argv, page(), report,
      [](WebKitURISchemeRequest* request, std::string_view path, std::vector<std::uint8_t> body) {
        if (path == "/put") write_durably(body);
        bench::answer_bare(request, "null");
      });
}
