// Open on the download display never hands a download that holds a program to the application
// that would run it, whatever its name says.

#include "webview/gtk/show_in_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace vorlan::webview::gtk {
namespace {

namespace fs = std::filesystem;

TEST(OpenFile, RefusesWhatWouldRun) {
  testing_support::TempDir scratch;
  const struct {
    std::string name;
    std::string content;
  } cases[] = {
      {"install.sh", "#!/bin/sh\necho hello\n"},
      {"script", "#!/bin/sh\necho hello\n"},
      {"report.desktop", "[Desktop Entry]\nType=Application\nName=report\nExec=sh -c true\n"},
      {"tool.exe", "MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const fs::path file = scratch.path() / each.name;
    std::ofstream(file, std::ios::binary) << each.content;
    std::optional<std::string> why;
    open_file(file, [&](const std::string& failure) { why = failure; });
    EXPECT_EQ(why, "it is a program or a script; VORLAN does not run it");
  }
  // A program without a name that says so.
  const fs::path program = scratch.path() / "tool";
  fs::copy_file("/bin/true", program);
  std::optional<std::string> why;
  open_file(program, [&](const std::string& failure) { why = failure; });
  EXPECT_EQ(why, "it is a program or a script; VORLAN does not run it");

  std::optional<std::string> missing;
  open_file(scratch.path() / "gone.pdf", [&](const std::string& failure) { missing = failure; });
  EXPECT_TRUE(missing.has_value());
}

}  // namespace
}  // namespace vorlan::webview::gtk
