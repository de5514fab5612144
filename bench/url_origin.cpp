// origin_of on a blob URL nested 20,000 times ("blob:" written 20,000 times before an https URL,
// 100 KB) against parsing that URL once. Parsing the rest of the path again at every level would
// cost as many parses as there are levels; goal: at most 3 times the one parse.

#include <cstdio>
#include <string>

#include "bench_support.h"
#include "url/origin.h"
#include "url/url.h"

namespace {

const std::string& nested_blob_url() {
  static const std::string input = [] {
    std::string text;
    for (int i = 0; i < 20'000; ++i) text += "blob:";
    return text + "https://server.example/";
  }();
  return input;
}

void BM_origin_of_nested_blob(benchmark::State& state) {
  const auto url = vorlan::url::parse_url(nested_blob_url());
  if (!url) state.SkipWithError("does not parse");
  for (auto _ : state) {
    auto origin = vorlan::url::origin_of(*url);
    benchmark::DoNotOptimize(origin);
  }
}

void BM_parse_nested_blob(benchmark::State& state) {
  for (auto _ : state) {
    auto url = vorlan::url::parse_url(nested_blob_url());
    benchmark::DoNotOptimize(url);
  }
}

BENCHMARK(BM_origin_of_nested_blob)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_parse_nested_blob)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  auto medians = vorlan::bench::run_benchmarks(argc, argv);
  const double origin = medians["BM_origin_of_nested_blob"];
  const double parse = medians["BM_parse_nested_blob"];
  if (origin <= 0 || parse <= 0) return 1;
  std::printf("origin_of time / parse time: %.2f (goal <= 3)\n", origin / parse);
}
