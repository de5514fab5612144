// A main for a fuzzer's entry point in builds without libFuzzer: runs the entry point once on every
// file of the folders and files it is given, so that a fuzzer's seeds are a regression test under
// the build's own compiler and sanitizers. Before each input it names the file, so that a crash
// report follows the name of the seed that caused it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The regular files that `arg` names: itself, or those in it (not below it), in name order.
// Anything else (a pipe, a device) is refused rather than read, since reading it could block.
std::expected<std::vector<fs::path>, std::string> inputs_at(const fs::path& arg) {
  std::error_code error;
  const fs::file_status status = fs::status(arg, error);
  if (fs::is_regular_file(status)) return std::vector<fs::path>{arg};
  if (!fs::is_directory(status)) {
    return std::unexpected(fs::exists(status) ? "not a seed file or folder: " + arg.string()
                                              : "no such seed file or folder: " + arg.string());
  }
  std::vector<fs::path> files;
  for (fs::directory_iterator it(arg, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error)) files.push_back(it->path());
  }
  if (error) return std::unexpected("cannot list " + arg.string() + ": " + error.message());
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
    const auto files = inputs_at(arg);
    if (!files) {
      std::fprintf(stderr, "%s\n", files.error().c_str());
      return 1;
    }
    for (const auto& file : *files) {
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
