// queue_list over 10,000 entries of 1 KiB against a bare readdir and read of every file.
// Goal: at most 1.2 times the baseline's time.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "queue/entry_codec.h"
#include "queue/queue.h"
#include "queue_bench.h"

namespace {

using vorlan::bench::queue_dir;

constexpr int kEntries = 10'000;
std::size_t total_bytes = 0;  // of every entry file together

// The entries are written plainly (no sync per file): only reading them is measured. Writing them
// leaves every file in the page cache for both sides.
void fill_queue() {
  std::mt19937 random(5);
  for (int i = 0; i < kEntries; ++i) {
    vorlan::queue::QueueEntry entry{"entry-" + std::to_string(i), "note",
                                    std::vector<std::uint8_t>(1024)};
    for (auto& byte : entry.payload) byte = static_cast<std::uint8_t>(random());
    std::string text;
    vorlan::queue::encode_queue_entry(entry, text);
    std::ofstream(queue_dir() / (entry.key + ".entry"), std::ios::binary) << text;
    total_bytes += text.size();
  }
}

// Page faults so far: fresh memory costs one per 4 KiB page on first touch, which is a large part
// of the time on some machines, so each benchmark reports its own per iteration.
double page_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

void BM_queue_list(benchmark::State& state) {
  const vorlan::queue::AppDataDirectory app = vorlan::bench::queue_app_data();
  const double faults_before = page_faults();
  for (auto _ : state) {
    auto entries = vorlan::queue::queue_list(app, std::nullopt);
    if (!entries || entries->size() != kEntries) state.SkipWithError("wrong listing");
    benchmark::DoNotOptimize(entries);
  }
  state.counters["faults"] =
      benchmark::Counter(page_faults() - faults_before, benchmark::Counter::kAvgIterations);
}

// The least that reads every file whole: one open, one read into one reused buffer that is larger
// than any file (a short read of a regular file is its end), one close. The byte count checks that
// every byte was read.
void BM_bare_readdir_read(benchmark::State& state) {
  std::vector<char> buffer(64 * 1024);
  const double faults_before = page_faults();
  for (auto _ : state) {
    DIR* dir = ::opendir(queue_dir().c_str());
    std::size_t files = 0;
    std::size_t bytes = 0;
    while (const dirent* item = ::readdir(dir)) {
      if (item->d_name[0] == '.') continue;
      const int fd = ::openat(::dirfd(dir), item->d_name, O_RDONLY | O_CLOEXEC);
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      ::close(fd);
      benchmark::DoNotOptimize(buffer.data());
      if (got > 0) bytes += static_cast<std::size_t>(got);
      ++files;
    }
    ::closedir(dir);
    if (files != kEntries || bytes != total_bytes) state.SkipWithError("wrong listing");
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["faults"] =
      benchmark::Counter(page_faults() - faults_before, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_queue_list)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_bare_readdir_read)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return vorlan::bench::run_queue_benchmark(
      argc, argv, fill_queue,
      {"BM_queue_list", "BM_bare_readdir_read", "queue_list time / bare readdir+read time", 1.2});
}
