// queue_put of a 1 KiB entry against the bare durable write of the same bytes: write, fsync,
// rename, fsync of the directory. Goal: at least 0.95 of the baseline's rate.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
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

void put_ours(const std::vector<std::uint8_t>& bytes) {
  auto put = vorlan::queue::queue_put(scratch->path() / "ours", "entry-1", "note", bytes);
  if (!put) {
    std::fprintf(stderr, "%s\n", put.error().c_str());
    std::exit(1);
  }
}

void put_bare(const std::filesystem::path& dir, const std::string& text) {
  const std::string partial = (dir / "entry-1.entry.partial").string();
  const std::string target = (dir / "entry-1.entry").string();
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      ::fsync(fd) != 0) {
    std::perror("bare write");
    std::exit(1);
  }
  ::close(fd);
  ::rename(partial.c_str(), target.c_str());
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(dir_fd);
  ::close(dir_fd);
}

// A disk's sync time drifts with whatever else the machine writes, so every round runs one put of
// each kind back to back and times only its own: both sides meet the same disk.
template <bool Ours>
void BM_put(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = payload();
  const std::filesystem::path bare_dir = scratch->path() / "bare";
  std::filesystem::create_directories(bare_dir);
  std::string text;
  vorlan::queue::encode_queue_entry(QueueEntry{"entry-1", "note", bytes}, text);
  for (auto _ : state) {
    if (Ours) {
      put_bare(bare_dir, text);
    } else {
      put_ours(bytes);
    }
    const auto start = std::chrono::steady_clock::now();
    if (Ours) {
      put_ours(bytes);
    } else {
      put_bare(bare_dir, text);
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_queue_put(benchmark::State& state) { BM_put<true>(state); }
void BM_bare_write_fsync_rename(benchmark::State& state) { BM_put<false>(state); }

BENCHMARK(BM_queue_put)->MinTime(1.0)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_bare_write_fsync_rename)->MinTime(1.0)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
