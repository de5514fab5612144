#include "webview/gtk/save_dialog.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlan::webview::gtk {
namespace {

// A suggested name never names a folder: only its last part is offered, and something is always
// offered.
TEST(SaveFileName, KeepsOnlyTheLastPartOfASuggestedName) {
  struct Case {
    std::string suggested;
    std::string offered;
  };
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../.config/autostart/payload.desktop", "payload.desktop"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\windows\\start.bat", "start.bat"},
      {".bashrc", ".bashrc"},  // the user sees it and may rename it; it stays in the chosen folder
      {"a\nb\x7f\tc.txt", "abc.txt"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"dir/", "download"},
      {"x/..", "download"},
      {"résumé.txt", "résumé.txt"},
      // Too long for the file systems: cut to fit, the extension kept.
      {std::string(300, 'r') + ".pdf", std::string(251, 'r') + ".pdf"},
      {"../" + std::string(300, 'r') + ".pdf", std::string(251, 'r') + ".pdf"},
  };
  for (const Case& one : cases) {
    EXPECT_EQ(save_file_name(one.suggested), one.offered) << one.suggested;
  }
}

}  // namespace
}  // namespace vorlan::webview::gtk
