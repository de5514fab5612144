#include "webview/bridge/init_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "json/writer.h"
#include "support/shell_command.h"
#include "webview/bridge/ipc.h"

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

// What the bridge sends for arguments that hold large arrays: framed (the places, the parts' sizes)
// only when an argument is exactly a byte array of 1024 elements or more, and always standing for
// the JSON that JSON.stringify gives for the same arguments ("as before"), or refused with the same
// text; with each of the page's getters read as often as JSON.stringify reads it (which reads a
// proxy's toJSON, length and elements: 5002 reads). A typed array inside the arguments, whatever
// its size, depth, kind or realm, is written as the object of its first element alone (an empty
// one as {}); a proxy of one is no typed array to the bridge and is written whole. Then the JSON
// road's limit, and framed replies turned back into the values their JSON gives.
constexpr const char* kFrameLines =
    "frame at the threshold framed [\"payload\"] 1024 application/vnd.vorlan.framed as before "
    "reads 0\n"
    "frame below it json application/json as before reads 0\n"
    "frame two arrays framed [\"a\"] [\"c\\\"d\"] 5000,1100 application/vnd.vorlan.framed as "
    "before reads 0\n"
    "frame minus zero framed [\"payload\"] 5000 application/vnd.vorlan.framed as before reads 0\n"
    "frame a megabyte framed [\"payload\"] 1100000 application/vnd.vorlan.framed as before "
    "reads 0\n"
    "frame a megabyte, then not bytes framed [\"b\"] 1100000 application/vnd.vorlan.framed as "
    "before reads 0\n"
    "frame two megabytes framed [\"a\"] [\"b\"] 1100000,1100000 application/vnd.vorlan.framed "
    "as before reads 0\n"
    "frame a megabyte and a long text framed [\"payload\"] 1100000 "
    "application/vnd.vorlan.framed as before reads 0\n"
    "frame 256 json application/json as before reads 0\n"
    "frame -1 json application/json as before reads 0\n"
    "frame 1.5 json application/json as before reads 0\n"
    "frame a text json application/json as before reads 0\n"
    "frame NaN json application/json as before reads 0\n"
    "frame a hole json application/json as before reads 0\n"
    "frame an object json application/json as before reads 0\n"
    "frame a byte getter framed [\"payload\"] 5000 application/vnd.vorlan.framed as before "
    "reads 1\n"
    "frame a 300 getter json application/json as before reads 1\n"
    "frame a throwing getter not sent as before reads 1\n"
    "frame a proxy of bytes framed [\"payload\"] 5000 application/vnd.vorlan.framed as before "
    "reads 5002\n"
    "frame a proxy of others json application/json as before reads 5002\n"
    "frame a cycle not sent as before reads 0\n"
    "frame a deep cycle not sent as before reads 0\n"
    "frame a getter of bytes framed [\"payload\"] 5000 application/vnd.vorlan.framed as before "
    "reads 1\n"
    "frame a getter of text json application/json as before reads 1\n"
    "frame its own toJSON framed [\"payload\"] 5000 application/vnd.vorlan.framed as before "
    "reads 0\n"
    "frame toJSON to text json application/json as before reads 0\n"
    "frame nested json application/json as before reads 0\n"
    "frame an array of arguments json application/json as before reads 0\n"
    "frame arguments with toJSON framed [\"payload\"] 5000 application/vnd.vorlan.framed as "
    "before reads 0\n"
    "frame an ArrayBuffer member json application/json as before reads 0\n"
    "frame a DataView member json application/json as before reads 0\n"
    "frame a typed array with its own toJSON framed [\"payload\"] 5000 "
    "application/vnd.vorlan.framed as before reads 0\n"
    "frame a proxy of a typed array json application/json as before reads 0\n"
    "typed 5 bytes application/json {\"key\":\"k\",\"kind\":\"a\",\"payload\":{\"0\":1}} reads 0\n"
    "typed 40 MiB application/json {\"key\":\"k\",\"kind\":\"a\",\"payload\":{\"0\":7}} reads 0\n"
    "typed empty application/json {\"payload\":{}} reads 0\n"
    "typed floats application/json {\"payload\":{\"0\":1.5}} reads 0\n"
    "typed deeper application/json {\"a\":[1,{\"b\":[{\"0\":7}]}],\"c\":\"x\"} reads 0\n"
    "typed inside a large array application/json "
    "{\"payload\":[0,7,14,21,28,35,42,49,56,63,{\"0\":7},77... "
    "(17865 bytes) reads 0\n"
    "typed a subclass application/json {\"payload\":{\"0\":0}} reads 0\n"
    "typed with members of its own application/json {\"payload\":{\"0\":5}} reads 0\n"
    "typed from a getter application/json {\"payload\":{\"0\":7}} reads 1\n"
    "typed in a frozen object application/json {\"payload\":{\"0\":7}} reads 0\n"
    "typed the arguments, as an object application/json {\"0\":7} reads 0\n"
    "typed the arguments, bare application/json {\"0\":7} reads 0\n"
    "typed of another realm application/json {\"payload\":{\"0\":300}} reads 0\n"
    "typed from the arguments' toJSON application/json {\"payload\":{\"0\":7}} reads 0\n"
    "typed in a cycle not sent as JSON.stringify fails\n"
    "typed BigInt not sent as JSON.stringify fails\n"
    "json road a text one byte over not sent rejected \"the call was refused: its arguments are "
    "larger than 256 MiB\"\n"
    "json road two-byte text over not sent rejected \"the call was refused: its arguments are "
    "larger than 256 MiB\"\n"
    "json road two-byte text at the limit sent application/json the limit\n"
    "reply entry [\"key\",\"kind\",\"payload\"] k photo payload as sent true\n"
    "reply list {\"key\":\"a\",\"kind\":\"x\",\"payload\":[1,2]} b payload as sent\n"
    "reply root []\n"
    "setter calls 0\n";

// The bridge refuses arguments whose JSON would be over the shell's limit itself, framed or not,
// without sending them: in the shell's words.
TEST(InitScripts, TheBridgeRefusesTooLargeArgumentsAsTheShellDoes) {
  const std::string shell_text = ipc_body_too_large();  // a JSON string
  const std::string bridge = bridge_script("k");
  EXPECT_NE(bridge.find("TOO_LARGE = '" + shell_text.substr(1, shell_text.size() - 2) + "';"),
            std::string::npos);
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
                "JSON: TypeError: Do not know how to serialize a BigInt\"\n" +
                kFrameLines);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutFrozenPrototype, BridgeScript, ::testing::Bool());

}  // namespace
}  // namespace vorlan::webview
