// The page table generator as the build runs it: a page that names a style sheet gets the sheet's
// text in place before anything is hashed, and a page whose style names what cannot be placed
// stops the build with the reason.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vorlan::testing_support::file_text;
using vorlan::testing_support::TempDir;

struct GeneratorRun {
  int exit_status = -1;
  std::string standard_error;
};

GeneratorRun generate(const fs::path& output, const fs::path& page) {
  const std::string program = VORLAN_PAGE_TABLE_GEN;
  std::vector<std::string> argv = {program, output.string(), page.string()};
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  gchar* err = nullptr;
  gint status = -1;
  GError* error = nullptr;
  GeneratorRun run;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                    nullptr, &err, &status, &error)) {
    ADD_FAILURE() << "the generator did not start: " << error->message;
    g_error_free(error);
    return run;
  }
  run.standard_error = err;
  g_free(err);
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string sha256_source(const std::string& text) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()),
                    static_cast<gssize>(text.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string source = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return source;
}

constexpr const char* kSheet = "a {\n  color: red;\n}\n";

// A style element without a nonce is allowed by its hash, which must be that of the text the page
// is served with: the sheet placed, indented as the rule that named it.
TEST(PageTableGenerator, HashesAStyleWithItsSheetPlaced) {
  TempDir dir;
  write(dir.path() / "look.css", kSheet);
  write(dir.path() / "page.html",
        "<style>\n    @import \"look.css\";\n    p { margin: 0; }\n</style><script>go()</script>");
  const fs::path output = dir.path() / "table.cpp";

  const GeneratorRun run = generate(output, dir.path() / "page.html");
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  const std::string table = file_text(output);
  const std::string placed = "\n    a {\n      color: red;\n    }\n    p { margin: 0; }\n";
  EXPECT_NE(table.find("{webview::CspDirective::style, \"" + sha256_source(placed) + "\"}"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("{webview::CspDirective::script, \"" + sha256_source("go()") + "\"}"),
            std::string::npos);
  EXPECT_EQ(table.find(sha256_source("\n    @import \"look.css\";\n    p { margin: 0; }\n")),
            std::string::npos);
}

// What cannot be placed stops the build: the generator says why, exits with 1 and leaves no table
// (not even the one an earlier build wrote), so nothing links a page that would fetch its look.
TEST(PageTableGenerator, RefusesAStyleSheetItCannotPlace) {
  struct Case {
    const char* rule;
    std::string message;  // after "page_table_gen: <page>: "
  };
  TempDir dir;
  write(dir.path() / "look.css", kSheet);
  fs::create_directory(dir.path() / "folder.css");
  const std::string only =
      ": a style element names a style sheet beside the page only as @import \"<file>\";";
  const std::vector<Case> cases = {
      {"@import \"missing.css\";", "names the style sheet \"missing.css\", which does not exist (" +
                                       (dir.path() / "missing.css").string() + ")"},
      {"@import \"../look.css\";", "cannot place \"@import \"../look.css\";\"" + only},
      {"@import url(look.css);", "cannot place \"@import url(look.css);\"" + only},
      {"@import 'look.css';", "cannot place \"@import 'look.css';\"" + only},
      {"@import \"look.css\" screen;", "cannot place \"@import \"look.css\" screen;\"" + only},
      {"@import \"\";", "cannot place \"@import \"\";\"" + only},
      {"@import \"folder.css\";", (dir.path() / "folder.css").string() + " is not a file"},
  };
  for (const Case& bad : cases) {
    SCOPED_TRACE(bad.rule);
    const fs::path page = dir.path() / "page.html";
    write(page, std::string("<style nonce=\"n\">\n  ") + bad.rule + "\n</style><script></script>");
    const fs::path output = dir.path() / "table.cpp";
    write(output, "// the table of an earlier build\n");

    const GeneratorRun run = generate(output, page);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_error, "page_table_gen: " + page.string() + ": " + bad.message + "\n");
    EXPECT_FALSE(fs::exists(output));
  }
}

}  // namespace
