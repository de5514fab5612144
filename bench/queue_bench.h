#pragma once

// What the queue benchmark programs share: a queue directory in a scratch application data
// directory, filled once before anything is timed, and a run that ends with the ratio of the queue
// operation's time to its baseline's.

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "queue/queue_paths.h"

namespace vorlan::bench {

// The scratch directory of the running program; set by run_queue_benchmark.
inline ScratchDir*& queue_scratch() {
  static ScratchDir* scratch = nullptr;
  return scratch;
}

inline queue::AppDataDirectory queue_app_data() { return queue_scratch()->path(); }
inline std::filesystem::path queue_dir() { return queue_scratch()->path() / "offline-queue"; }

// Which two benchmarks to compare, and how to name the ratio of their median times.
struct QueueRatio {
  const char* ours;      // the function name of the queue operation's benchmark
  const char* baseline;  // the function name of its baseline's
  const char* text;      // printed before the ratio
  double goal;           // the highest ratio that meets the goal
};

// Makes the scratch directory, says which file system holds it, calls `fill_queue`, runs the
// registered benchmarks and prints the ratio as the last line. Gives main's exit code.
inline int run_queue_benchmark(int argc, char** argv, void (*fill_queue)(),
                               const QueueRatio& ratio) {
  ScratchDir dir;
  queue_scratch() = &dir;
  std::printf("file system: %s (%s), page cache warm\n", file_system_name(dir.path()).c_str(),
              dir.path().c_str());
  std::filesystem::create_directories(queue_dir());
  fill_queue();
  auto medians = run_benchmarks(argc, argv);
  const double ours = medians[ratio.ours];
  const double baseline = medians[ratio.baseline];
  queue_scratch() = nullptr;
  if (ours <= 0 || baseline <= 0) return 1;
  std::printf("%s = %.3f (goal <= %.1f)\n", ratio.text, ours / baseline, ratio.goal);
  return 0;
}

}  // namespace vorlan::bench
