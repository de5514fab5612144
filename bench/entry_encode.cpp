// Encoding an entry with a 40 MiB payload into a fresh buffer, against the goal of 2 GB/s of JSON
// text; copying the finished text into a fresh buffer is shown beside it as the memory's own pace.

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "queue/entry_codec.h"
#include "queue/queue.h"

namespace {

using vorlan::queue::QueueEntry;

// Measures how fast an entry is turned into JSON text, with a plain append of the same text as the
// yardstick. The entry is built once, on the first call, from a fixed seed, so both benchmarks and
// text_size work on the same bytes. main asks for the text size first, which also builds the entry
// before any round is timed, and then divides that size by each median.
const QueueEntry& entry() {
  static const QueueEntry value = [] {
    std::mt19937 random(1);
    QueueEntry e{"entry-1", "photo",
                 std::vector<std::uint8_t>(vorlan::queue::QUEUE_MAX_PAYLOAD_BYTES)};
    for (auto& byte : e.payload) byte = static_cast<std::uint8_t>(random());
    return e;
  }();
  return value;
}

std::size_t text_size() {
  std::string text;
  vorlan::queue::encode_queue_entry(entry(), text);
  return text.size();
}

void BM_encode_queue_entry(benchmark::State& state) {
  for (auto _ : state) {
    std::string text;
    text.reserve(128);
    vorlan::queue::encode_queue_entry(entry(), text);
    benchmark::DoNotOptimize(text.data());
  }
  // text_size encodes the whole entry again, so it is called after the loop, where it costs no
  // round any time.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_size()));
}

void BM_copy_text(benchmark::State& state) {
  std::string source;
  vorlan::queue::encode_queue_entry(entry(), source);
  for (auto _ : state) {
    std::string text;
    // Starts as small as in the encode benchmark, so getting room for the text is timed on both
    // sides.
    text.reserve(128);
    text.append(source);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

BENCHMARK(BM_encode_queue_entry)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_copy_text)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const double bytes = static_cast<double>(text_size());
  auto medians = vorlan::bench::run_benchmarks(argc, argv);
  const double encode = medians["BM_encode_queue_entry"];
  const double copy = medians["BM_copy_text"];
  if (encode <= 0 || copy <= 0) return 1;
  // 100,000,000 bytes in 50,000,000 ns are 2 bytes per nanosecond, printed as 2.00 GB/s and 1.00
  // of the goal.
  const double gigabytes_per_second = bytes / encode;  // bytes per nanosecond
  std::printf("copying the text: %.2f GB/s\n", bytes / copy);
  std::printf("encode: %.2f GB/s of JSON text = %.2f of the 2 GB/s goal (goal >= 1)\n",
              gigabytes_per_second, gigabytes_per_second / 2.0);
}
