#pragma once

// What every benchmark program shares: a scratch directory on the file system under test, and a
// run that repeats each benchmark with random interleaving and keeps the median times, so that a
// measurement and its baseline see the same machine state.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vorlan::bench {

// A fresh directory under $VORLAN_BENCH_DIR (default: the system's temporary directory), removed
// with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("VORLAN_BENCH_DIR");
    std::string pattern =
        ((base != nullptr && *base != '\0') ? std::filesystem::path(base)
                                            : std::filesystem::temp_directory_path()) /
        "vorlan-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path_ = pattern;
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The name of the file system that holds `path`, from its magic number.
inline std::string file_system_name(const std::filesystem::path& path) {
  struct statfs info;
  if (::statfs(path.c_str(), &info) != 0) return "unknown";
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:
      return "ext4";
    case 0x01021994:
      return "tmpfs";
    case 0x794C7630:
      return "overlayfs";
    case 0x9123683E:
      return "btrfs";
    case 0x58465342:
      return "xfs";
    default: {
      char hex[32];
      std::snprintf(hex, sizeof hex, "magic 0x%lx", static_cast<unsigned long>(info.f_type));
      return hex;
    }
  }
}

// Keeps each benchmark's median real time per iteration, in nanoseconds.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians[run.run_name.function_name] =
            run.GetAdjustedRealTime() * nanoseconds_per(run.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;

 private:
  static double nanoseconds_per(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      default:
        return 1;
    }
  }
};

// Runs the registered benchmarks, `repetitions` times each, randomly interleaved, unless the
// command line says otherwise; gives the median time of each by its function name.
inline std::map<std::string, double> run_benchmarks(int argc, char** argv,
                                                    int repetitions_each = 5) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=" + std::to_string(repetitions_each);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {repetitions.data(), interleave.data(), aggregates.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.medians;
}

// The median of a set of figures; for an even count, the mean of the two in the middle.
inline double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The ratio of each figure to its baseline measured beside it, pair by pair.
inline std::vector<double> pair_ratios(const std::vector<double>& ours,
                                       const std::vector<double>& baseline) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ours.size() && i < baseline.size(); ++i) {
    ratios.push_back(ours[i] / baseline[i]);
  }
  return ratios;
}

// Gives the iterations of a manual-time benchmark the times measured elsewhere (by a page, or by
// starting a program), in turn; `per_second` is how many of the figures' units make a second.
inline void replay_times(benchmark::State& state, const std::vector<double>& times,
                         double per_second) {
  std::size_t next = 0;
  for (auto _ : state) state.SetIterationTime(times[next++ % times.size()] / per_second);
}

}  // namespace vorlan::bench
