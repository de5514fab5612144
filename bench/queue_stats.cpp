// queue_stats over 100,000 entries against a bare readdir and fstatat of every item.
// Goal: at most 1.1 times the baseline's time.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "queue/queue.h"
#include "queue_bench.h"

namespace {

using vorlan::bench::queue_dir;

// Both benchmarks compare their count with this number, so the fill must leave exactly this many
// visible files.
constexpr int kEntries = 100'000;

void fill_queue() {
  // Filler rather than an encoded entry: the baseline takes only names and sizes, never contents.
  const std::string content(1100, 'x');  // about the size of a small entry's text
  for (int i = 0; i < kEntries; ++i) {
    const std::string name = queue_dir() / ("entry-" + std::to_string(i) + ".entry");
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, content.data(), content.size()) < 0) std::exit(1);
    ::close(fd);
  }
}

void BM_queue_stats(benchmark::State& state) {
  const vorlan::queue::AppDataDirectory app = vorlan::bench::queue_app_data();
  for (auto _ : state) {
    auto stats = vorlan::queue::queue_stats(app);
    // The result is tested first because a failed call has no entry count to read.
    if (!stats || stats->entries != kEntries) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(stats);
  }
}

void BM_bare_readdir_fstatat(benchmark::State& state) {
  for (auto _ : state) {
    // Reopened in each iteration, since one pass uses up the directory stream.
    DIR* dir = ::opendir(queue_dir().c_str());
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    while (const dirent* item = ::readdir(dir)) {
      // Without this, "." and ".." would make the count 100,002.
      if (item->d_name[0] == '.') continue;
      struct stat st;
      // Looking names up relative to the open directory avoids resolving the whole path per file;
      // a failed lookup goes uncounted and so shows in the check below.
      if (::fstatat(::dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        ++count;
        bytes += static_cast<std::uint64_t>(st.st_size);
      }
    }
    ::closedir(dir);
    if (count != kEntries) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(bytes);
  }
}

BENCHMARK(BM_queue_stats)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_bare_readdir_fstatat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The first two strings must match the benchmark functions' names, which select the medians: 44
  // ms against 40 ms prints 1.100.
  return vorlan::bench::run_queue_benchmark(argc, argv, fill_queue,
                                            {"BM_queue_stats", "BM_bare_readdir_fstatat",
                                             "queue_stats time / bare readdir+fstatat time", 1.1});
}
