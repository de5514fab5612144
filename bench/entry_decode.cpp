// Decoding an entry file with a 40 MiB payload against simdjson parsing the same text and taking
// out the same three members. Goal: at least twice simdjson's speed.

#include <simdjson.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "queue/entry_codec.h"
#include "queue/queue.h"

namespace {

using vorlan::queue::QueueEntry;

const std::string& entry_text() {
  static const std::string text = [] {
    std::mt19937 random(1);
    QueueEntry entry{"entry-1", "photo",
                     std::vector<std::uint8_t>(vorlan::queue::QUEUE_MAX_PAYLOAD_BYTES)};
    for (auto& byte : entry.payload) byte = static_cast<std::uint8_t>(random());
    std::string out;
    vorlan::queue::encode_queue_entry(entry, out);
    return out;
  }();
  return text;
}

void BM_decode_queue_entry(benchmark::State& state) {
  const std::string& text = entry_text();
  for (auto _ : state) {
    auto entry = vorlan::queue::decode_queue_entry(text);
    if (!entry) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(entry);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The parser and its padded input live across all rounds and are used once before timing, so the
// parser's first allocation of its large internal buffers is not charged to any round.
struct SimdjsonSide {
  simdjson::padded_string padded{entry_text()};
  simdjson::ondemand::parser parser{padded.size()};

  bool decode(QueueEntry& entry) {
    auto doc = parser.iterate(padded);
    simdjson::ondemand::object object = doc.get_object();
    entry.key = std::string(std::string_view(object["key"].get_string()));
    entry.kind = std::string(std::string_view(object["kind"].get_string()));
    simdjson::ondemand::array array = object["payload"].get_array();
    entry.payload.reserve(array.count_elements());
    for (auto element : array) {
      const std::uint64_t value = element.get_uint64();
      if (value > 255) return false;
      entry.payload.push_back(static_cast<std::uint8_t>(value));
    }
    return true;
  }
};
SimdjsonSide* simdjson_side = nullptr;

void BM_simdjson_decode(benchmark::State& state) {
  for (auto _ : state) {
    QueueEntry entry;
    if (!simdjson_side->decode(entry)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(entry);
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * simdjson_side->padded.size()));
}

BENCHMARK(BM_decode_queue_entry)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_simdjson_decode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Both sides decode the same text; check once that they agree before timing them.
  const auto ours = vorlan::queue::decode_queue_entry(entry_text());
  if (!ours || ours->payload.size() != vorlan::queue::QUEUE_MAX_PAYLOAD_BYTES) return 1;
  std::printf("entry text: %zu bytes for a payload of %zu bytes\n", entry_text().size(),
              ours->payload.size());
  SimdjsonSide side;
  QueueEntry theirs;
  if (!side.decode(theirs) || theirs != *ours) return 1;
  simdjson_side = &side;
  auto medians = vorlan::bench::run_benchmarks(argc, argv);
  const double mine = medians["BM_decode_queue_entry"];
  const double simd = medians["BM_simdjson_decode"];
  if (mine <= 0 || simd <= 0) return 1;
  std::printf("decode speed / simdjson speed = %.2f (goal >= 2)\n", simd / mine);
}
