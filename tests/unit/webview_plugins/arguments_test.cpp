// Reading the plugins' arguments, and the rejections a page gets for arguments it got wrong.

#include "webview/plugins/arguments.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "webview/builder.h"
#include "webview/plugins/chosen_paths.h"
#include "webview/plugins/plugins.h"

namespace vorlan::webview::plugins {
namespace {

// Fills in the name and the JSON text alone. No window or web view is set, which the window
// refusals further down count on, and no reply channel, which ask adds itself. The JSON is passed
// on as it stands, right or wrong.
CommandCall call_of(std::string name, std::string json) {
  return CommandCall{.name = std::move(name), .payload = JsonPayload{std::move(json)}};
}

TEST(PluginArguments, ResourceIds) {
  struct Case {
    std::string json;
    std::optional<std::uint32_t> id;
    std::string why;
  };
  // An id is a whole number from 1 to 4294967295, the largest std::uint32_t. The next one,
  // 4294967296, is refused rather than wrapped to 0. How the number is written counts too: 1.0 and
  // 1e3 have whole values and are still refused.
  const std::vector<Case> cases{
      {R"({"rid":1})", 1, ""},
      {R"({"rid":4294967295})", 4294967295u, ""},
      {R"({"rid":0})", std::nullopt, "a resource id"},
      {R"({"rid":4294967296})", std::nullopt, "a resource id"},
      {R"({"rid":-1})", std::nullopt, "a resource id"},
      {R"({"rid":1.0})", std::nullopt, "a resource id"},
      {R"({"rid":1e3})", std::nullopt, "a resource id"},
      {R"({"rid":"1"})", std::nullopt, "a resource id"},
      {R"({"rid":null})", std::nullopt, "a resource id"},
      {R"({})", std::nullopt, "it is missing"},
      {R"([1])", std::nullopt, "the arguments are not a JSON object"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.json);
    const CommandCall call = call_of("write", one.json);
    auto id = Arguments(call).resource_id("rid");
    if (one.id) {
      ASSERT_TRUE(id.has_value()) << id.error();
      EXPECT_EQ(*id, *one.id);
    } else {
      ASSERT_FALSE(id.has_value());
      EXPECT_TRUE(id.error().starts_with("command write could not read its argument rid: "))
          << id.error();
      EXPECT_NE(id.error().find(one.why), std::string::npos) << id.error();
    }
  }
}

TEST(PluginArguments, OpenOptions) {
  struct Case {
    std::string json;
    bool accepted;
    OpenOptions options;
  };
  // Missing options and null both give the defaults of OpenOptions, and a create of false is the
  // same as leaving it out. The values that merely look like a flag, 1 and "true", are refused.
  // Asking to read is refused as well, not passed over.
  const std::vector<Case> cases{
      {R"({})", true, {}},
      {R"({"options":null})", true, {}},
      {R"({"options":{"append":true,"create":true}})", true, {.create = true, .append = true}},
      {R"({"options":{"write":true,"truncate":true,"create":false}})",
       true,
       {.write = true, .truncate = true}},
      {R"({"options":{"read":true}})", false, {}},
      {R"({"options":{"write":1}})", false, {}},
      {R"({"options":{"write":"true"}})", false, {}},
      {R"({"options":[true]})", false, {}},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.json);
    const CommandCall call = call_of("open", one.json);
    auto options = Arguments(call).open_options("options");
    // Both branches below go by what the case expects, so a mismatch must stop the test first:
    // error() and -> each need the matching state.
    ASSERT_EQ(options.has_value(), one.accepted);
    if (!one.accepted) {
      EXPECT_TRUE(options.error().starts_with("command open could not read its argument options"));
      continue;
    }
    // Compared flag by flag: one added to OpenOptions goes unchecked until it has a line here.
    EXPECT_EQ(options->write, one.options.write);
    EXPECT_EQ(options->create, one.options.create);
    EXPECT_EQ(options->truncate, one.options.truncate);
    EXPECT_EQ(options->append, one.options.append);
  }
}

TEST(PluginArguments, Filters) {
  // The two raw strings join into one JSON text, the comma at the end of the first parting the
  // filters.
  const CommandCall good =
      call_of("save", R"({"filters":[{"name":"Tables","extensions":["csv","tsv"]},)"
                      R"({"name":"All","extensions":["*"]}]})");
  auto filters = Arguments(good).filters("filters");
  ASSERT_TRUE(filters.has_value()) << filters.error();
  ASSERT_EQ(filters->size(), 2u);
  EXPECT_EQ((*filters)[0].name, "Tables");
  EXPECT_EQ((*filters)[0].extensions, (std::vector<std::string>{"csv", "tsv"}));
  EXPECT_EQ((*filters)[1].extensions, (std::vector<std::string>{"*"}));

  // Each text is paired with a part of the reason it is refused for. An extension is written bare:
  // * by itself was accepted above, but *.csv, a/b, [ab] and an empty one are not.
  const std::vector<std::pair<std::string, std::string>> bad{
      {R"({"filters":{"name":"x"}})", "an array of filters"},
      {R"({"filters":[{"name":"x"}]})", "with a name and extensions"},
      {R"({"filters":[{"name":1,"extensions":["a"]}]})", "name must be a text"},
      {R"({"filters":[{"name":"x","extensions":[]}]})", "has no extensions"},
      {R"({"filters":[{"name":"x","extensions":"csv"}]})", "array of texts"},
      {R"({"filters":[{"name":"x","extensions":[1]}]})", "array of texts"},
      {R"({"filters":[{"name":"x","extensions":["*.csv"]}]})", "is not usable"},
      {R"({"filters":[{"name":"x","extensions":["a/b"]}]})", "is not usable"},
      {R"({"filters":[{"name":"x","extensions":["[ab]"]}]})", "is not usable"},
      {R"({"filters":[{"name":"x","extensions":[""]}]})", "is not usable"},
      {R"({"filters":[3]})", "with a name and extensions"},
  };
  for (const auto& [json, why] : bad) {
    SCOPED_TRACE(json);
    const CommandCall call = call_of("save", json);
    auto refused = Arguments(call).filters("filters");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("command save could not read its argument filters: "));
    EXPECT_NE(refused.error().find(why), std::string::npos) << refused.error();
  }
}

// The bridge writes a typed array inside the arguments as the object of its first element alone,
// where JSON.stringify writes a member for each element. Every reader, wherever the array stands,
// refuses both with the same message.
template <typename T>
std::string outcome(const std::expected<T, std::string>& read) {
  // Turns the readers' differing result types into one text, so that they can share a signature
  // below. A value becomes "accepted", which cannot pass for a refusal, since the test asks for
  // the refusal's opening words.
  return read.has_value() ? std::string("accepted") : read.error();
}

TEST(PluginArguments, ATypedArrayWrittenShortIsRefusedAsWrittenWhole) {
  using Reader = std::string (*)(Arguments&);
  // The % marks the place for the array: the argument itself, an item of the list of filters, or
  // the extensions within one. Lambdas without captures turn into the plain function pointer that
  // Reader is.
  const std::vector<std::pair<std::string, Reader>> readers{
      {R"({"a":%})", [](Arguments& args) { return outcome(args.text("a")); }},
      {R"({"a":%})", [](Arguments& args) { return outcome(args.optional_text("a")); }},
      {R"({"a":%})", [](Arguments& args) { return outcome(args.bytes("a")); }},
      {R"({"a":%})", [](Arguments& args) { return outcome(args.resource_id("a")); }},
      {R"({"a":%})", [](Arguments& args) { return outcome(args.open_options("a")); }},
      {R"({"a":%})", [](Arguments& args) { return outcome(args.filters("a")); }},
      {R"({"a":[%]})", [](Arguments& args) { return outcome(args.filters("a")); }},
      {R"({"a":[{"name":"n","extensions":%}]})",
       [](Arguments& args) { return outcome(args.filters("a")); }},
  };
  for (const auto& [pattern, read] : readers) {
    SCOPED_TRACE(pattern);
    const auto written = [&](const std::string& array) {
      std::string json = pattern;
      // The pattern {"a":[%]} and the array {"0":7} give {"a":[{"0":7}]}. The first % alone is
      // replaced, so a pattern holds one.
      json.replace(json.find('%'), 1, array);
      const CommandCall call = call_of("c", json);
      Arguments args(call);
      return read(args);
    };
    const std::string refusal = written(R"({"0":7})");
    // Checked before the two are compared, since two readings that were both accepted would be
    // equal as well.
    EXPECT_TRUE(refusal.starts_with("command c could not read its argument a: ")) << refusal;
    EXPECT_EQ(refusal, written(R"({"0":7,"1":0,"2":255})"));
  }
}

TEST(PluginArguments, RawBytesFailEveryArgument) {
  const CommandCall call{.name = "write_file", .payload = RawPayload{{1, 2, 3}}};
  Arguments args(call);
  EXPECT_EQ(args.text("path").error(),
            "command write_file could not read its argument path: the call carries raw bytes, not "
            "JSON arguments");
  EXPECT_FALSE(args.optional_text("title").has_value());
  // With JSON arguments, missing options are accepted as the defaults. Raw bytes must not pass for
  // missing ones.
  EXPECT_FALSE(args.open_options("options").has_value());
  EXPECT_FALSE(args.filters("filters").has_value());
}

// The plugins on an application without a display: what a page gets for wrong arguments, for a
// call from no window, and for a command a plugin does not have.
class PluginCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    AppContext context;
    context.configuration.product_name = "VORLAN";
    context.page_provider = std::make_unique<testing::MapAssets>();
    auto app = Builder().build(
        std::move(context),
        std::make_unique<testing::FakeBackend>(std::make_shared<testing::FakeBackend::Shared>()));
    // A fatal failure in SetUp keeps the test body from running, so the tests can use app_ without
    // asking whether it is set.
    ASSERT_TRUE(app.has_value()) << app.error();
    app_.emplace(std::move(*app));
  }

  // Registers the plugin and gives the one it keeps.
  Plugin& start(std::unique_ptr<Plugin> plugin) {
    // Taken before the pointer is moved away. Moving a unique_ptr leaves the plugin itself where
    // it is, so the reference holds for as long as the application keeps the plugin.
    Plugin& kept = *plugin;
    auto started = app_->handle().register_plugin(std::move(plugin));
    EXPECT_TRUE(started.has_value()) << started.error();
    return kept;
  }

  // The one reply to a call, and whether the plugin took it.
  static std::pair<bool, CommandReply> ask(Plugin& plugin, std::string command, std::string json) {
    // Shared with the closure, so that a reply after this function has returned still has a place
    // to go. The test does not see such a reply: it gets a copy of what was there when
    // handle_command returned.
    auto reply = std::make_shared<CommandReply>();
    CommandCall call = call_of(std::move(command), std::move(json));
    call.reply = ReplyChannel([reply](CommandReply got) { *reply = std::move(got); });
    const bool handled = plugin.handle_command(std::move(call));
    return {handled, *reply};
  }

  std::optional<App> app_;
};

TEST_F(PluginCommands, WrongArgumentsAreRejectedByName) {
  Plugin& fs = start(fs_plugin());
  Plugin& dialog = start(dialog_plugin());
  struct Case {
    Plugin* plugin;
    std::string command;
    std::string json;
    std::string message;
  };
  // The order of the checks shows in the table: write_file without a path is refused for the path,
  // though the call has no window either, and with good arguments the message speaks of the
  // window. The write to rid 9 has good arguments and fails at the lookup, as nothing was opened.
  const std::vector<Case> cases{
      {&fs, "write_file", R"({"data":[1]})",
       "command write_file could not read its argument path: it is missing"},
      {&fs, "write_file", R"({"path":"/tmp/x","data":[256]})",
       "command write_file could not read its argument data: an array of whole numbers from 0 to "
       "255 was expected"},
      {&fs, "open", R"({"path":7})",
       "command open could not read its argument path: a text was "
       "expected"},
      {&fs, "write", R"({"rid":1})",
       "command write could not read its argument data: it is missing"},
      {&fs, "close", R"({"rid":"a"})",
       "command close could not read its argument rid: a resource id (a whole number from 1) was "
       "expected"},
      {&fs, "write_file", R"({"path":"/tmp/x","data":[1]})",
       "command write_file must be called from a window whose one web view bears the window's "
       "label"},
      {&fs, "write", R"({"rid":9,"data":[1]})",
       "no file is open under the resource id 9 in this web view"},
      {&dialog, "save", R"({"title":5})",
       "command save could not read its argument title: a text or null was expected"},
      {&dialog, "save", R"({"default_path":"a/b.csv"})",
       "command save must be called from a window whose one web view bears the window's label"},
      {&dialog, "confirm", R"({})",
       "command confirm could not read its argument message: it is missing"},
      {&dialog, "message", R"({"message":"hi","title":[]})",
       "command message could not read its argument title: a text or null was expected"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.command + " " + one.json);
    auto [handled, reply] = ask(*one.plugin, one.command, one.json);
    // A refused call still counts as handled: the plugin owns the command and answers it itself.
    EXPECT_TRUE(handled);
    EXPECT_EQ(reply.kind, ReplyKind::rejection);
    // The rejection is a JSON string. Quotation marks around the message are enough, because no
    // message in the table holds a character that JSON would escape.
    EXPECT_EQ(reply.json, "\"" + one.message + "\"");
  }
}

TEST_F(PluginCommands, CommandsAPluginDoesNotHaveAreLeftToTheShell) {
  Plugin& fs = start(fs_plugin());
  Plugin& dialog = start(dialog_plugin());
  for (auto [plugin, command] : std::vector<std::pair<Plugin*, std::string>>{
           {&fs, "read_file"}, {&fs, "remove"}, {&dialog, "ask"}, {&dialog, "Save"}}) {
    auto [handled, reply] = ask(*plugin, command, "{}");
    // Returning false is how the plugin passes a command on; the reply's kind then tells that it
    // gave no rejection of its own.
    EXPECT_FALSE(handled) << command;
    EXPECT_EQ(reply.kind, ReplyKind::released) << command;
  }
}

// The dialog and fs plugins of one application share its chosen paths; another application has
// its own.
TEST_F(PluginCommands, EachApplicationHasOneScope) {
  // No plugin is registered in this test, so the chosen paths come with the application's handle
  // and do not wait for a plugin to start.
  const auto scope = chosen_paths_of(app_->handle());
  EXPECT_EQ(chosen_paths_of(app_->handle()), scope);
  auto other = Builder().build(
      AppContext{.page_provider = std::make_unique<testing::MapAssets>()},
      std::make_unique<testing::FakeBackend>(std::make_shared<testing::FakeBackend::Shared>()));
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(chosen_paths_of(other->handle()), scope);
}

TEST_F(PluginCommands, IdentifiersAndScripts) {
  EXPECT_EQ(notification_plugin()->name(), "notification");
  EXPECT_EQ(dialog_plugin()->name(), "dialog");
  EXPECT_EQ(fs_plugin()->name(), "fs");
  // The part of the script between "plugin:" and the bar is the name checked above; the two have
  // to change together.
  EXPECT_NE(notification_plugin()->page_script().find("plugin:notification|"), std::string::npos);
  EXPECT_NE(dialog_plugin()->page_script().find("plugin:dialog|confirm"), std::string::npos);
  EXPECT_TRUE(fs_plugin()->page_script().empty());
}

}  // namespace
}  // namespace vorlan::webview::plugins
