// queue_list over 10,000 entries of 1 KiB against a bare readdir and read of every file.
// Goal: at most 1.2 times the baseline's time.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "bench_support.h"
#include "queue/entry_codec.h"
#include "queue/queue.h"

namespace {

constexpr int kEntries = 10'000;
vorlan::bench::ScratchDir* scratch = nullptr;

vorlan::queue::AppDataDirectory app() { return scratch->path(); }
std::filesystem::path queue_dir() { return scratch->path() / "offline-queue"; }

// The entries are written plainly (no sync per file): only reading them is measured.
void fill_queue() {
  std::filesystem::create_directories(queue_dir());
  std::mt19937 random(5);
  for (int i = 0; i < kEntries; ++i) {
    vorlan::queue::QueueEntry entry{"entry-" + std::to_string(i), "note",
                                    std::vector<std::uint8_t>(1024)};
    for (auto& byte : entry.payload) byte = static_cast<std::uint8_t>(random());
    std::string text;
    vorlan::queue::encode_queue_entry(entry, text);
    std::ofstream(queue_dir() / (entry.key + ".entry"), std::ios::binary) << text;
  }
}

void BM_queue_list(benchmark::State& state) {
  for (auto _ : state) {
    auto entries = vorlan::queue::queue_list(app(), std::nullopt);
    if (!entries || entries->size() != kEntries) state.SkipWithError("wrong listing");
    benchmark::DoNotOptimize(entries);
  }
}

void BM_bare_readdir_read(benchmark::State& state) {
  for (auto _ : state) {
    DIR* dir = ::opendir(queue_dir().c_str());
    std::size_t files = 0;
    std::size_t bytes = 0;
    while (const dirent* item = ::readdir(dir)) {
      if (item->d_name[0] == '.') continue;
      const int fd = ::openat(::dirfd(dir), item->d_name, O_RDONLY | O_CLOEXEC);
      struct stat st;
      ::fstat(fd, &st);
      std::string content(static_cast<std::size_t>(st.st_size), '\0');
      bytes += static_cast<std::size_t>(::read(fd, content.data(), content.size()));
      ::close(fd);
      benchmark::DoNotOptimize(content.data());
      ++files;
    }
    ::closedir(dir);
    if (files != kEntries) state.SkipWithError("wrong listing");
    benchmark::DoNotOptimize(bytes);
  }
}

BENCHMARK(BM_queue_list)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_bare_readdir_read)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  vorlan::bench::ScratchDir dir;
  scratch = &dir;
  std::printf("file system: %s (%s), page cache warm\n",
              vorlan::bench::file_system_name(dir.path()).c_str(), dir.path().c_str());
  fill_queue();
  auto medians = vorlan::bench::run_benchmarks(argc, argv);
  const double ours = medians["BM_queue_list"];
  const double bare = medians["BM_bare_readdir_read"];
  if (ours <= 0 || bare <= 0) return 1;
  std::printf("queue_list time / bare readdir+read time = %.3f (goal <= 1.2)\n", ours / bare);
}
