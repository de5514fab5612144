// queue_put of a 1 KiB entry against the bare durable write of the same bytes: write, fsync,
// rename, fsync of the directory. Goal: at least 0.95 of the baseline's rate.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "queue/entry_codec.h"
#include "queue/queue.h"

namespace {

using vorlan::queue::QueueEntry;

vorlan::bench::ScratchDir* scratch = nullptr;

std::vector<std::uint8_t> payload() {
  std::vector<std::uint8_t> bytes(1024);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37);
  return bytes;
}

void BM_queue_put(benchmark::State& state) {
  const vorlan::queue::AppDataDirectory app = scratch->path() / "ours";
  const std::vector<std::uint8_t> bytes = payload();
  for (auto _ : state) {
    auto put = vorlan::queue::queue_put(app, "entry-1", "note", bytes);
    if (!put) state.SkipWithError(put.error().c_str());
  }
}

void BM_bare_write_fsync_rename(benchmark::State& state) {
  const std::filesystem::path dir = scratch->path() / "bare";
  std::filesystem::create_directories(dir);
  std::string text;
  vorlan::queue::encode_queue_entry(QueueEntry{"entry-1", "note", payload()}, text);
  const std::string partial = (dir / "entry-1.entry.partial").string();
  const std::string target = (dir / "entry-1.entry").string();
  for (auto _ : state) {
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(fd) != 0) {
      state.SkipWithError("write");
    }
    ::close(fd);
    ::rename(partial.c_str(), target.c_str());
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
}

BENCHMARK(BM_queue_put)->MinTime(1.0)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_bare_write_fsync_rename)->MinTime(1.0)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  vorlan::bench::ScratchDir dir;
  scratch = &dir;
  std::printf("file system: %s (%s)\n", vorlan::bench::file_system_name(dir.path()).c_str(),
              dir.path().c_str());
  // fsync times vary from call to call: more rounds, so that the medians settle.
  auto medians = vorlan::bench::run_benchmarks(argc, argv, 11);
  const double ours = medians["BM_queue_put"];
  const double bare = medians["BM_bare_write_fsync_rename"];
  if (ours <= 0 || bare <= 0) return 1;
  std::printf("queue_put rate / bare durable write rate = %.3f (goal >= 0.95)\n", bare / ours);
}
