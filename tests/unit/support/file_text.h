#pragma once

// The whole content of a file, for tests that check what the program wrote.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vorlan::testing_support {

// Empty when the file cannot be read.
inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace vorlan::testing_support
