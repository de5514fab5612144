// Reading a call of 256 MiB from the moment the shell holds its body until `queue_put` has its
// arguments (or the call is refused): the framed reader and the argument reader, driven directly,
// against the JSON road (the body copied to text, then the argument reader) for a plain JSON call
// of the same size. The bodies:
//  - json: the JSON road's call, `queue_put` with a payload array written out as numbers;
//  - framed: the same call with its payload as a part;
//  - many_parts_claimed: a head that claims 67 M empty parts before a short JSON;
//  - text_part: a 255 MiB part for `key`, which the command reads as text;
//  - many_places: about 9 M distinct members, each given a part by a one-name place, in the
//    members' order as the bridge writes them, and shuffled.
//
// Times: Google Benchmark medians of interleaved rounds, each round on a fresh copy of the body.
// Peak memory: in a child process per body, the growth of the resident high-water mark above the
// body itself while the call is read. Goal for every framed body: time at most 1.5 times the JSON
// road's (or at most 1 s more), peak no higher than the JSON road's. The last line gives the worst
// figures against that goal.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "webview/bridge/args.h"
#include "webview/bridge/command.h"
#include "webview/bridge/frame.h"

namespace {

using namespace vorlan;

constexpr std::size_t kBodyBytes = std::size_t{256} * 1024 * 1024;

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> random_bytes(std::size_t count) {
  std::mt19937_64 random(7);
  std::vector<std::uint8_t> bytes(count);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// A frame of `json` and parts of `sizes`, whose bytes are `fill` repeated.
std::vector<std::uint8_t> frame_of(const std::string& json, const std::vector<std::size_t>& sizes,
                                   const std::vector<std::uint8_t>& fill) {
  std::vector<std::uint8_t> body = bytes_of(webview::frame_head(json.size(), sizes) + json);
  body.reserve(kBodyBytes);
  for (std::size_t size : sizes) {
    for (std::size_t at = 0; at < size; at += fill.size()) {
      const std::size_t take = std::min(fill.size(), size - at);
      body.insert(body.end(), fill.begin(), fill.begin() + static_cast<std::ptrdiff_t>(take));
    }
  }
  return body;
}

std::vector<std::uint8_t> json_body() {
  const auto payload = random_bytes(kBodyBytes / 3);
  std::string text = R"({"key":"bench-call","kind":"photo","payload":[)";
  text.reserve(kBodyBytes);
  for (std::size_t i = 0; text.size() + 6 < kBodyBytes; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(payload[i % payload.size()]);
  }
  text += "]}";
  text.resize(kBodyBytes, ' ');
  return bytes_of(text);
}

std::vector<std::uint8_t> framed_body() {
  const std::string json = R"([{"key":"bench-call","kind":"photo","payload":null},[["payload"]]])";
  const std::size_t rest = kBodyBytes - 12 - json.size();
  return frame_of(json, {rest}, random_bytes(1 << 20));
}

std::vector<std::uint8_t> many_parts_claimed_body() {
  constexpr std::size_t kClaimed = 67'100'000;
  std::string json = R"([{"key":"bench-call","kind":"photo","payload":null},[["payload"]]])";
  json.resize(kBodyBytes - 8 - 4 * kClaimed, ' ');
  return frame_of(json, std::vector<std::size_t>(kClaimed, 0), {0});
}

std::vector<std::uint8_t> text_part_body() {
  const std::string json = R"([{"key":null,"kind":"photo","payload":null},[["key"],["payload"]]])";
  const std::size_t key = std::size_t{255} * 1024 * 1024;
  return frame_of(json, {key, kBodyBytes - 16 - json.size() - key}, random_bytes(1 << 20));
}

// The members' names are numbers; `shuffled` lists their places in an order of their own, as a
// page might, where the bridge lists them in the members' order.
std::vector<std::uint8_t> many_places_body(bool shuffled) {
  std::string arguments = R"({"key":"bench-call","kind":"photo","payload":null)";
  arguments.reserve(kBodyBytes / 2);
  std::size_t names = 0;
  std::size_t places_size = 11;  // [["payload"]
  // Each further place costs its member, its path and its size in the head.
  for (;; ++names) {
    const std::size_t digits = std::to_string(names).size();
    const std::size_t cost = (digits + 8) + (digits + 5) + 4;
    if (12 + 4 * (names + 1) + arguments.size() + places_size + cost + 64 > kBodyBytes) break;
    arguments += ",\"" + std::to_string(names) + "\":null";
    places_size += digits + 5;
  }
  std::string places = R"([["payload"])";
  places.reserve(places_size + 2);
  // A step prime to the count visits every name once.
  const std::size_t step = shuffled ? 7'368'787 : 1;
  for (std::size_t i = 0; i < names; ++i) {
    places += ",[\"" + std::to_string(i * step % names) + "\"]";
  }
  const std::string json = "[" + arguments + "}," + places + "]]";
  std::vector<std::size_t> sizes(names + 1, 0);
  sizes[0] = kBodyBytes - 8 - 4 * (names + 1) - json.size();
  return frame_of(json, sizes, random_bytes(1 << 20));
}

// The outcome of reading one call as `queue_put` does: its arguments, or the refusal.
struct Outcome {
  std::string refusal;
  std::size_t payload_bytes = 0;
};

Outcome read_call(webview::Payload payload) {
  webview::CommandCall call{.name = "queue_put", .payload = std::move(payload)};
  webview::ArgumentReader args(call);
  auto key = args.text("key");
  if (!key) return {key.error()};
  auto kind = args.text("kind");
  if (!kind) return {kind.error()};
  auto bytes = args.bytes("payload");
  if (!bytes) return {bytes.error()};
  return {{}, bytes->size()};
}

// The shell's road for each kind of body, from the body the engine handed over.
Outcome read_json(std::vector<std::uint8_t>& body) {
  return read_call(webview::JsonPayload{std::string(body.begin(), body.end())});
}

Outcome read_framed(std::vector<std::uint8_t>& body) {
  auto framed = webview::framed_payload(std::move(body));
  if (!framed) return {"the call was refused: its framed body is malformed: " + framed.error()};
  return read_call(std::move(*framed));
}

struct Body {
  std::string name;
  std::vector<std::uint8_t> bytes;
  bool framed;
};
std::vector<Body> bodies;

const Body& body_named(std::string_view name) {
  for (const Body& body : bodies) {
    if (body.name == name) return body;
  }
  std::abort();
}

Outcome read_body(const Body& body, std::vector<std::uint8_t>& copy) {
  return body.framed ? read_framed(copy) : read_json(copy);
}

void BM_read(benchmark::State& state, std::string name) {
  const Body& body = body_named(name);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::uint8_t> copy = body.bytes;
    state.ResumeTiming();
    Outcome outcome = read_body(body, copy);
    state.PauseTiming();
    benchmark::DoNotOptimize(outcome);
    copy = {};
    outcome = {};
    state.ResumeTiming();
  }
}

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stol(line.substr(std::string_view(field).size()));
  }
  return -1;
}

// The growth of the resident high-water mark while `body` is read, in MiB, measured in a child so
// that each reading starts from the same state; also the outcome's first words.
struct Peak {
  double mib = -1;
  std::string outcome;
};

Peak peak_of(const Body& body) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) std::abort();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::vector<std::uint8_t> copy = body.bytes;
    // Resets the high-water mark to the resident size: the body is held, nothing else yet.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kib("VmRSS:");
    const Outcome outcome = read_body(body, copy);
    const long peak = status_kib("VmHWM:");
    const std::string line =
        std::to_string(peak - before) + " " +
        (outcome.refusal.empty() ? "payload of " + std::to_string(outcome.payload_bytes) + " bytes"
                                 : "refused: " + outcome.refusal.substr(0, 110));
    (void)!::write(pipe_ends[1], line.data(), line.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string line;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) line.append(buffer, n);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || line.empty()) return {};
  const std::size_t space = line.find(' ');
  // Less than a page may be given back meanwhile: the growth is never below nothing.
  return {std::max(0.0, std::stod(line.substr(0, space)) / 1024.0), line.substr(space + 1)};
}

}  // namespace

int main(int argc, char** argv) {
  bodies.push_back({"json", json_body(), false});
  bodies.push_back({"framed", framed_body(), true});
  bodies.push_back({"many_parts_claimed", many_parts_claimed_body(), true});
  bodies.push_back({"text_part", text_part_body(), true});
  bodies.push_back({"many_places", many_places_body(false), true});
  bodies.push_back({"many_places_shuffled", many_places_body(true), true});
  for (const Body& body : bodies) {
    if (body.bytes.size() != kBodyBytes) {
      std::fprintf(stderr, "%s: %zu bytes, not %zu\n", body.name.c_str(), body.bytes.size(),
                   kBodyBytes);
      return 1;
    }
    benchmark::RegisterBenchmark(("BM_read/" + body.name).c_str(), BM_read, body.name)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }

  std::map<std::string, Peak> peaks;
  for (const Body& body : bodies) peaks[body.name] = peak_of(body);
  auto medians = bench::run_benchmarks(argc, argv);

  const double json_ms = medians["BM_read/json"] / 1e6;
  const double json_peak = peaks["json"].mib;
  if (json_ms <= 0 || json_peak <= 0) return 1;
  std::printf("bodies of %zu bytes; time and peak above the body, against the JSON road's:\n",
              kBodyBytes);
  double worst_time = 0, worst_peak = 0;
  bool met = true;
  for (const Body& body : bodies) {
    const double ms = medians["BM_read/" + body.name] / 1e6;
    const Peak& peak = peaks[body.name];
    std::printf("  %-20s %8.0f ms (%5.2fx)  peak %6.0f MiB (%5.2fx)  %s\n", body.name.c_str(), ms,
                ms / json_ms, peak.mib, peak.mib / json_peak, peak.outcome.c_str());
    if (!body.framed) continue;
    worst_time = std::max(worst_time, ms / json_ms);
    worst_peak = std::max(worst_peak, peak.mib / json_peak);
    met = met && (ms <= 1.5 * json_ms || ms <= json_ms + 1000) && peak.mib <= json_peak;
  }
  std::printf(
      "framed reader / JSON road, worst: time %.2f, peak %.2f (goal: time at most 1.5 or 1 s "
      "more, peak at most 1) %s\n",
      worst_time, worst_peak, met ? "met" : "NOT MET");
}
