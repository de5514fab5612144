// A main for a fuzzer's entry point in builds without libFuzzer: runs the entry point once on every
// file of the folders and files it is given, so that a fuzzer's seeds are a regression test under
// the build's own compiler and sanitizers. Before each input it names the file, so that a crash
// report follows the name of the seed that caused it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The regular files that `path` names: itself, or those in it (not below it), in name order.
std::vector<fs::path> inputs_at(const fs::path& path) {
  if (!fs::is_directory(path)) return {path};
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(path)) {
    if (item.is_regular_file()) files.push_back(item.path());
  }
  std::ranges::sort(files);
  return files;
}

bool run_one(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", file.c_str());
    return false;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return false;
  }
  std::fprintf(stderr, "seed %s\n", file.c_str());
  // Like libFuzzer: an empty input still gets a pointer that is not null.
  static const std::uint8_t none = 0;
  LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 0;
  for (const char* arg : std::span(argv + 1, static_cast<std::size_t>(argc - 1))) {
    std::error_code error;
    if (!fs::exists(arg, error)) {
      std::fprintf(stderr, "no such seed file or folder: %s\n", arg);
      return 1;
    }
    for (const auto& file : inputs_at(arg)) {
      if (!run_one(file)) return 1;
      ++count;
    }
  }
  // No seeds at all would make the test pass without running anything.
  if (count == 0) {
    std::fprintf(stderr, "no seeds to run\n");
    return 1;
  }
  std::fprintf(stderr, "ran %zu seeds\n", count);
  return 0;
}
