// queue_remove of a stored entry against two bare removals of the same file: the unlink alone,
// which a power loss may undo, and the durable one, unlink then fsync of the directory. Prints what
// the durable removal costs over the unlink alone, and queue_remove's rate against the bare durable
// removal's. Goal: at least 0.95 of the bare durable removal's rate.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "queue/queue.h"

namespace {

vorlan::bench::ScratchDir* scratch = nullptr;

enum class Side { ours, bare_durable, bare_unlink };

std::filesystem::path app_data(Side side) {
  switch (side) {
    case Side::ours:
      return scratch->path() / "ours";
    case Side::bare_durable:
      return scratch->path() / "durable";
    case Side::bare_unlink:
      return scratch->path() / "unlink";
  }
  return {};
}

void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

// Stores the entry durably, as the hosted application did long before it removes it.
void put(Side side) {
  if (!vorlan::queue::queue_put(app_data(side), "entry-1", "note",
                                std::vector<std::uint8_t>(1024))) {
    fail("queue_put");
  }
}

void remove(Side side) {
  const std::filesystem::path dir = app_data(side) / "offline-queue";
  if (side == Side::ours) {
    if (!vorlan::queue::queue_remove(app_data(side), "entry-1")) fail("queue_remove");
    return;
  }
  if (::unlink((dir / "entry-1.entry").c_str()) != 0) fail("unlink");
  if (side == Side::bare_unlink) return;
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0 || ::fsync(dir_fd) != 0) fail("fsync");
  ::close(dir_fd);
}

// A disk's sync time drifts with whatever else the machine writes, so every round stores the entry
// on each side and removes it on the others, back to back, and times only its own removal.
template <Side Own>
void BM_remove(benchmark::State& state) {
  const Side sides[] = {Side::ours, Side::bare_durable, Side::bare_unlink};
  for (auto _ : state) {
    for (Side side : sides) put(side);
    for (Side side : sides) {
      if (side != Own) remove(side);
    }
    const auto start = std::chrono::steady_clock::now();
    remove(Own);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_queue_remove(benchmark::State& state) { BM_remove<Side::ours>(state); }
void BM_bare_unlink_fsync(benchmark::State& state) { BM_remove<Side::bare_durable>(state); }
void BM_bare_unlink(benchmark::State& state) { BM_remove<Side::bare_unlink>(state); }

BENCHMARK(BM_queue_remove)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_bare_unlink_fsync)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_bare_unlink)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  vorlan::bench::ScratchDir dir;
  scratch = &dir;
  std::printf("file system: %s (%s)\n", vorlan::bench::file_system_name(dir.path()).c_str(),
              dir.path().c_str());
  // fsync times vary from call to call: more rounds, so that the medians settle. Each round runs a
  // fixed count of removals, since each needs three durable puts before it.
  auto medians = vorlan::bench::run_benchmarks(argc, argv, 11);
  const double ours = medians["BM_queue_remove"];
  const double durable = medians["BM_bare_unlink_fsync"];
  const double unlink = medians["BM_bare_unlink"];
  if (ours <= 0 || durable <= 0 || unlink <= 0) return 1;
  std::printf("bare durable removal time / bare unlink time = %.1f (the cost of the sync)\n",
              durable / unlink);
  std::printf("queue_remove rate / bare durable removal rate = %.3f (goal >= 0.95)\n",
              durable / ours);
}
