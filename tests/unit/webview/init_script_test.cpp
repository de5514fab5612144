#include "webview/init_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "json/writer.h"
#include "support/shell_command.h"

namespace vorlan::webview {
namespace {

TEST(InitScripts, FreezeFirstThenBridgeThenGlobalThenPluginScripts) {
  const std::string global[] = {"g();"};
  const std::string plugins[] = {"a();", "b();"};
  const auto scripts = compose_init_scripts(true, "k3y", global, plugins);
  ASSERT_EQ(scripts.size(), 5u);
  EXPECT_EQ(scripts[0], "Object.freeze(Object.prototype);");
  EXPECT_EQ(scripts[1], bridge_script("k3y"));
  EXPECT_EQ(scripts[2], "g();");
  EXPECT_EQ(scripts[3], "a();");
  EXPECT_EQ(scripts[4], "b();");

  const auto unfrozen = compose_init_scripts(false, "k3y", {}, {});
  ASSERT_EQ(unfrozen.size(), 2u);
  EXPECT_EQ(unfrozen[0], "");  // an empty text in the freeze script's place
  EXPECT_NE(unfrozen[1].find("'k3y'"), std::string::npos);
}

// Runs the bridge in a JavaScript engine (bridge_harness.js) against a recording fetch.
class BridgeScript : public ::testing::TestWithParam<bool> {};

TEST_P(BridgeScript, SpeaksTheProtocol) {
  const bool freeze = GetParam();
  const auto scripts = compose_init_scripts(freeze, "0123abcd", {}, {});
  std::string list = "[";
  for (const std::string& script : scripts) {
    if (list.size() > 1) list += ',';
    json::append_string(list, script);
  }
  list += ']';
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("bridge-" + std::to_string(::getpid()) + ".json");
  std::ofstream(file) << list;

  const std::string command = "node " BRIDGE_HARNESS " " + file.string() + " 2>&1";
  const auto [status, output] = testing_support::run_shell_command(command);
  std::filesystem::remove(file);
  ASSERT_EQ(status, 0) << output;

  EXPECT_EQ(output,
            std::string(freeze ? "frozen true\n" : "frozen false\n") +
                "bridge kept true\n"
                "success resolved {\"entries\":2}\n"
                "url ipc://localhost/queue_stats\n"
                "method POST\n"
                "content-type application/json\n"
                "key 0123abcd\n"
                "body {}\n"
                "leaked none\n"
                "rejection rejected \"command queue_put could not read its argument key: it is "
                "missing\"\n"
                "url ipc://localhost/plugin%3Anotification%7Cnotify\n"
                "body {\"title\":\"x\"}\n"
                "raw resolved null\n"
                "content-type application/octet-stream\n"
                "same bytes true\n"
                "released pending\n"
                "blob resolved null\n"
                "blob sent application/octet-stream bytes ab\n"
                "file resolved null\n"
                "file sent application/octet-stream bytes cd\n"
                "fake buffer resolved null\n"
                "fake buffer sent application/json text {}\n"
                "dressed blob resolved null\n"
                "dressed blob sent application/json text {}\n"
                "bare blob resolved null\n"
                "bare blob sent application/json text {}\n"
                "form rejected \"the call was not sent: a FormData cannot be the arguments of a "
                "command; pass an object or bytes\"\n"
                "form requests 0\n"
                "bigint rejected \"the call was not sent: its arguments cannot be written as "
                "JSON: TypeError: Do not know how to serialize a BigInt\"\n");
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutFrozenPrototype, BridgeScript, ::testing::Bool());

}  // namespace
}  // namespace vorlan::webview
