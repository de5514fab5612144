// The command dispatch: matching names, reading arguments in order, and the reply of each command,
// called the way the web-view layer calls it.

#include "shell/dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "json/writer.h"
#include "shell/loaded_plugins.h"
#include "shell/server_url.h"
#include "shell_fixture.h"
#include "webview/bridge/frame.h"
#include "webview/protocol.h"

namespace vorlan::webview {
// For the comparisons and messages of the tests below.
bool operator==(const CommandReply& a, const CommandReply& b) {
  // Found by argument-dependent lookup, since it sits in the namespace of CommandReply; the
  // assertion templates compare optionals and plain replies through it. Parts are compared byte
  // for byte, so two replies with the same JSON but different bytes differ.
  return a.kind == b.kind && a.json == b.json && a.parts == b.parts;
}
void PrintTo(const CommandReply& reply, std::ostream* out) {
  *out << static_cast<int>(reply.kind) << " " << reply.json;
  // Only the size of a part is printed, so a failed comparison of a large payload stays readable.
  for (const auto& part : reply.parts) *out << " + " << part.size() << " bytes";
}
}  // namespace vorlan::webview

namespace vorlan::shell {
namespace {

using testing::ScratchDataHome;
using testing::TestApp;
using webview::CommandReply;
using webview::ReplyKind;

// One reply, which may arrive on another thread.
struct Reply {
  // Guards `value`, which the replying thread writes while the test thread may be waiting for it.
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<CommandReply> value;

  // The sink captures `this`, so the Reply has to outlive every call that may still answer through
  // it. A second answer would replace the first.
  webview::ReplySink sink() {
    return [this](CommandReply reply) {
      std::lock_guard lock(mutex);
      value = std::move(reply);
      // Notified with the lock still held: a waiter cannot leave wait(), and let this object be
      // destroyed, before notify_all is done with the condition variable.
      arrived.notify_all();
    };
  }
  std::optional<CommandReply> wait() {
    std::unique_lock lock(mutex);
    // The predicate covers an answer that came before the wait began. After ten seconds without
    // one the result is an empty optional, so the caller's assertion fails instead of the test
    // hanging.
    arrived.wait_for(lock, std::chrono::seconds(10), [&] { return value.has_value(); });
    return value;
  }
};

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The state that commands look up is registered before build, which takes the builder over.
    // The address given here is the text that the server_url tests expect back.
    webview::Builder builder;
    builder.manage<LoadedPlugins>();
    builder.manage<ServerUrl>(make_server_url(check_server_url("http://127.0.0.1:18100/app")));
    app_.build(std::move(builder));
  }

  // Dispatches one call and gives whether it was handled and the reply given before it returned.
  std::pair<bool, std::optional<CommandReply>> call(std::string name, webview::Payload payload) {
    // Lives only as long as this call, and its value is read without waiting. That suits commands
    // that answer before the dispatch returns; one that answers later needs a Reply held by the
    // test itself, and wait().
    Reply reply;
    const bool handled = dispatch_native_command(webview::CommandCall{
        .name = std::move(name),
        .payload = std::move(payload),
        .webview = app_.webview,
        .reply = webview::ReplyChannel(reply.sink()),
    });
    return {handled, reply.value};
  }
  CommandReply json(std::string name, std::string arguments) {
    auto [handled, reply] = call(std::move(name), webview::JsonPayload{std::move(arguments)});
    EXPECT_TRUE(handled);
    EXPECT_TRUE(reply);
    // A missing reply has already been recorded as a failure; the default value lets the caller's
    // comparison run on without reading an empty optional.
    return reply.value_or(CommandReply{});
  }
  CommandReply raw(std::string name) {
    auto [handled, reply] = call(std::move(name), webview::RawPayload{{1, 2, 3}});
    EXPECT_TRUE(handled);
    EXPECT_TRUE(reply);
    return reply.value_or(CommandReply{});
  }

  // Leaves `parts` empty, so comparing with ok(...) also checks that the reply carried no separate
  // bytes.
  static CommandReply ok(std::string json) { return {ReplyKind::success, std::move(json)}; }
  static CommandReply no(std::string_view message) {
    // The message is put between quotes without escaping, so an expected text must hold no quote
    // or backslash.
    return {ReplyKind::rejection, "\"" + std::string(message) + "\""};
  }

  // Declared before app_, so the scratch folder is set up before the application and destroyed
  // after it.
  ScratchDataHome home_;
  TestApp app_;
};

TEST_F(Dispatch, ANameThatMatchesNoneIsReleasedUnanswered) {
  using namespace std::string_literals;
  // The `s` suffix matters for "queue_put\0": as a plain literal it would end at the zero byte and
  // become "queue_put", which does match a command. The other names differ by case, a space, a
  // missing or an extra character, or name no command at all.
  for (std::string name : {"Queue_put"s, "QUEUE_PUT"s, "queue_put "s, " queue_put"s, "queue"s,
                           "queue_"s, "queue_puts"s, ""s, "queue-put"s, "plugin:fs|write"s,
                           "queue_put\0"s, "server_url "s, "explode"s}) {
    auto [handled, reply] = call(name, webview::JsonPayload{"{}"});
    // Not handled does not mean silent: the sink is still called, with the kind `released`, so the
    // caller learns that no command took the name.
    EXPECT_FALSE(handled) << name;
    ASSERT_TRUE(reply) << name;
    EXPECT_EQ(reply->kind, ReplyKind::released) << name;
  }
}

TEST_F(Dispatch, EveryApplicationCommandIsAnswered) {
  // Arguments that every command refuses or ignores, so that none runs to its end
  // (`report_probe` would end the process).
  for (std::string name : {"queue_put", "queue_get", "queue_list", "queue_remove", "queue_stats",
                           "queue_location", "server_url", "native_capabilities", "report_probe",
                           "app_lock_status", "app_lock_authenticate"}) {
    // Uses its own Reply and wait() rather than json(), because the app lock commands answer from
    // another thread after the dispatch has returned.
    Reply reply;
    EXPECT_TRUE(dispatch_native_command(webview::CommandCall{
        .name = name,
        .payload = webview::JsonPayload{R"({"kind":1})"},
        .webview = app_.webview,
        .reply = webview::ReplyChannel(reply.sink()),
    })) << name;
    const auto answered = reply.wait();
    ASSERT_TRUE(answered) << name;
    EXPECT_NE(answered->kind, ReplyKind::released) << name;
  }
}

TEST_F(Dispatch, QueuePutReadsKeyKindPayloadInThatOrder) {
  const std::string bytes_expected =
      "command queue_put could not read its argument payload: an array of whole numbers from 0 to "
      "255 was expected";
  // Several rows are wrong in more than one argument, and the message names the first in the order
  // key, kind, payload. With {"key":null,"kind":1} both are of the wrong type, yet only key is
  // reported. The numbers 1.0 and 1e2 are whole and within 0 to 255 in value, but are refused for
  // the way they are written.
  const std::pair<std::string, CommandReply> rows[] = {
      {"{}", no("command queue_put could not read its argument key: it is missing")},
      {R"({"payload":[1]})",
       no("command queue_put could not read its argument key: it is missing")},
      {R"({"key":null,"kind":1})",
       no("command queue_put could not read its argument key: a text was expected")},
      {R"({"key":"a"})", no("command queue_put could not read its argument kind: it is missing")},
      {R"({"key":"a","kind":"k"})",
       no("command queue_put could not read its argument payload: it is missing")},
      {R"({"key":"a","kind":"k","payload":[1,256]})", no(bytes_expected)},
      {R"({"key":"a","kind":"k","payload":[-1]})", no(bytes_expected)},
      {R"({"key":"a","kind":"k","payload":[1.5]})", no(bytes_expected)},
      {R"({"key":"a","kind":"k","payload":[1.0]})", no(bytes_expected)},
      {R"({"key":"a","kind":"k","payload":[1e2]})", no(bytes_expected)},
      {R"({"key":"a","kind":"k","payload":"AQID"})", no(bytes_expected)},
      // The body's own rules come after the arguments.
      {R"({"key":"../a","kind":"k","payload":[]})",
       no("a queue key may contain only letters, digits, dash, underscore and dot")},
      {R"({"key":"a","kind":"","payload":[]})",
       no("a queue entry kind must be between 1 and 64 characters")},
  };
  for (const auto& [arguments, expected] : rows) {
    EXPECT_EQ(json("queue_put", arguments), expected) << arguments;
  }
  // None of the refused calls above, many of which used the key "a", left an entry behind.
  EXPECT_FALSE(std::filesystem::exists(home_.queue_dir() / "a.entry"));

  EXPECT_EQ(json("queue_put", R"({"key":"a","kind":"k","payload":[]})"), ok("null"));
  // The members come in another order and the payload holds both ends of the allowed range. The
  // entry file read below still has key, kind, payload in that order.
  EXPECT_EQ(json("queue_put", R"({"payload":[0,255],"kind":"note","key":"b"})"), ok("null"));
  std::ifstream file(home_.queue_dir() / "b.entry");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}),
            R"({"key":"b","kind":"note","payload":[0,255]})");
}

TEST_F(Dispatch, EveryQueueCommandEndToEnd) {
  EXPECT_EQ(json("queue_stats", "{}"), ok(R"({"entries":0,"bytes_used":0})"));
  EXPECT_EQ(json("queue_list", "{}"), ok("[]"));
  EXPECT_EQ(json("queue_put", R"({"key":"z","kind":"photo","payload":[9]})"), ok("null"));
  EXPECT_EQ(json("queue_put", R"({"key":"y","kind":"note","payload":[1,2]})"), ok("null"));

  // These texts serve both as the expected replies and as the measure of the stored size: y is 41
  // characters and z is 40, so queue_stats must report 81 bytes used.
  const std::string y = R"({"key":"y","kind":"note","payload":[1,2]})";
  const std::string z = R"({"key":"z","kind":"photo","payload":[9]})";
  EXPECT_EQ(json("queue_get", R"({"key":"y"})"), ok(y));
  // An unknown key is a success with null, not a rejection.
  EXPECT_EQ(json("queue_get", R"({"key":"x"})"), ok("null"));
  EXPECT_EQ(json("queue_get", "{}"),
            no("command queue_get could not read its argument key: it is missing"));
  // z was put first but y is listed first: the list goes by key, not by the order of the puts.
  EXPECT_EQ(json("queue_list", "{}"), ok("[" + y + "," + z + "]"));
  EXPECT_EQ(json("queue_list", R"({"kind":null})"), ok("[" + y + "," + z + "]"));
  EXPECT_EQ(json("queue_list", R"({"kind":"photo"})"), ok("[" + z + "]"));
  // An empty kind is a filter that matches no entry, unlike null or a missing kind, which list
  // everything.
  EXPECT_EQ(json("queue_list", R"({"kind":""})"), ok("[]"));
  EXPECT_EQ(json("queue_list", R"({"kind":3})"),
            no("command queue_list could not read its argument kind: a text or null was expected"));
  EXPECT_EQ(json("queue_stats", "{}"),
            ok(R"({"entries":2,"bytes_used":)" + std::to_string(y.size() + z.size()) + "}"));
  EXPECT_EQ(json("queue_remove", R"({"key":"y"})"), ok("null"));
  // Removing a key that is already gone succeeds as well, so a repeated call does no harm.
  EXPECT_EQ(json("queue_remove", R"({"key":"y"})"), ok("null"));
  EXPECT_EQ(json("queue_remove", R"({"key":".."})"), no("a queue key may not be a relative path"));
  EXPECT_EQ(json("queue_location", "{}"), ok("\"" + home_.queue_dir().string() + "\""));
}

// The page's large byte arrays come framed and go back framed; the entry file is the same JSON as
// ever, and a small entry's reply is too.
TEST_F(Dispatch, LargePayloadsTravelAsBytesBothWays) {
  std::vector<std::uint8_t> large(webview::kFrameMinBytes);
  // The cast keeps the low eight bits, so i = 37 gives 259 - 256 = 3. The pattern runs through all
  // 256 byte values before it repeats, which makes shifted or swapped bytes show up.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
  // A framed call's JSON is a pair: the arguments, with null where a byte array belongs, and a
  // list of paths saying which member each part fills. Here the single part goes to "payload".
  const std::string arguments = R"([{"key":"big","kind":"photo","payload":null},[["payload"]]])";
  const std::size_t sizes[] = {large.size()};
  // The head is built from the length of the JSON text and the size of each part, so both must be
  // final here. The body is then head, JSON text and raw bytes, in that order.
  const std::string head = webview::frame_head(arguments.size(), sizes) + arguments;
  std::vector<std::uint8_t> body(head.begin(), head.end());
  body.insert(body.end(), large.begin(), large.end());
  auto framed = webview::framed_payload(std::move(body));
  ASSERT_TRUE(framed) << framed.error();
  auto [handled, put] = call("queue_put", std::move(*framed));
  EXPECT_EQ(put, ok("null"));
  EXPECT_EQ(json("queue_put", R"({"key":"small","kind":"note","payload":[1,2]})"), ok("null"));

  std::string stored;
  // On disk the bytes are a plain JSON array of numbers; the null and the path belong only to the
  // framed form.
  json::append_byte_array(stored, large);
  std::ifstream file(home_.queue_dir() / "big.entry");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}),
            R"({"key":"big","kind":"photo","payload":)" + stored + "}");

  CommandReply entry = ok(R"([{"key":"big","kind":"photo","payload":null},[["payload"]]])");
  entry.parts.push_back(large);
  EXPECT_EQ(json("queue_get", R"({"key":"big"})"), entry);
  EXPECT_EQ(json("queue_get", R"({"key":"small"})"),
            ok(R"({"key":"small","kind":"note","payload":[1,2]})"));

  // In a list, a path starts with the index of the entry: [0,"payload"] is the payload of the
  // first one. The small entry keeps its bytes inline and has no path.
  CommandReply list = ok(R"([[{"key":"big","kind":"photo","payload":null},)"
                         R"({"key":"small","kind":"note","payload":[1,2]}],[[0,"payload"]]])");
  list.parts.push_back(large);
  EXPECT_EQ(json("queue_list", "{}"), list);
  // With the large entry filtered out, the reply is the bare list again, without the surrounding
  // pair.
  EXPECT_EQ(json("queue_list", R"({"kind":"note"})"),
            ok(R"([{"key":"small","kind":"note","payload":[1,2]}])"));
}

TEST_F(Dispatch, ShellCommands) {
  EXPECT_EQ(json("server_url", "{}"), ok(R"("http://127.0.0.1:18100/app")"));
  // Only the start is compared; the capabilities that follow are left open.
  EXPECT_TRUE(json("native_capabilities", "{}")
                  .json.starts_with(R"({"platform":"linux","durable_queue":true,)"));
  EXPECT_EQ(json("report_probe", "{}"),
            no("command report_probe could not read its argument result: it is missing"));
  EXPECT_EQ(json("report_probe", R"({"result":5})"),
            no("command report_probe could not read its argument result: a text was expected"));
}

TEST_F(Dispatch, ARawPayloadFailsEveryArgument) {
  // Commands that read no argument do not mind raw bytes; the refusal comes only when an argument
  // is read.
  EXPECT_EQ(raw("server_url"), ok(R"("http://127.0.0.1:18100/app")"));
  EXPECT_EQ(raw("native_capabilities").kind, ReplyKind::success);
  EXPECT_EQ(raw("queue_stats"), ok(R"({"entries":0,"bytes_used":0})"));
  EXPECT_EQ(raw("queue_location").kind, ReplyKind::success);
  const std::string why = ": the call carries raw bytes, not JSON arguments";
  EXPECT_EQ(raw("queue_put"), no("command queue_put could not read its argument key" + why));
  EXPECT_EQ(raw("queue_get"), no("command queue_get could not read its argument key" + why));
  // The kind may be left out of a JSON call, but raw bytes do not count as a missing argument: the
  // call is refused rather than listing everything.
  EXPECT_EQ(raw("queue_list"), no("command queue_list could not read its argument kind" + why));
  EXPECT_EQ(raw("queue_remove"), no("command queue_remove could not read its argument key" + why));
  EXPECT_EQ(raw("report_probe"),
            no("command report_probe could not read its argument result" + why));
}

TEST_F(Dispatch, AppLockCommandsAnswerLater) {
  // The dispatch returns at once; the task answers from the async run time.
  Reply status;
  EXPECT_TRUE(dispatch_native_command(webview::CommandCall{
      .name = "app_lock_status",
      .payload = webview::RawPayload{},
      .webview = app_.webview,
      .reply = webview::ReplyChannel(status.sink()),
  }));
  Reply authenticate;
  EXPECT_TRUE(dispatch_native_command(webview::CommandCall{
      .name = "app_lock_authenticate",
      .payload = webview::JsonPayload{"{}"},
      .webview = app_.webview,
      .reply = webview::ReplyChannel(authenticate.sink()),
  }));
  // Both calls were made before either answer is awaited, so neither depends on the other having
  // finished.
  const auto status_reply = status.wait();
  ASSERT_TRUE(status_reply);
  // Having no lock available is a normal answer to the status query, with a reason in it, while
  // the attempt to authenticate is rejected.
  EXPECT_EQ(status_reply->kind, ReplyKind::success);
  EXPECT_TRUE(status_reply->json.starts_with(R"({"available":false,"method":"none","reason":")"))
      << status_reply->json;
  const auto authenticate_reply = authenticate.wait();
  ASSERT_TRUE(authenticate_reply);
  EXPECT_EQ(authenticate_reply->kind, ReplyKind::rejection);
  EXPECT_NE(authenticate_reply->json.find("reason"), std::string::npos) << authenticate_reply->json;
}

}  // namespace
}  // namespace vorlan::shell
