/*
 * Gives queue tests a temporary directory type and whole-file helpers that use binary mode, so
 * bytes pass without newline translation.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace vorlan::queue::test_support {

using testing_support::TempDir;

// Replaces existing content; a failed open or write goes unreported.
inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vorlan::queue::test_support
