/*
 * Reads named arguments out of a CommandCall whose payload is JSON text, raw bytes or a framed
 * body, and checks both the values and the refusals. The tables pair a payload with the value
 * wanted, or with nothing where the read must fail. A failed read has to name the command and the
 * argument, which works because the call builders here share the name "queue_put". The closing
 * test sends the same arguments once framed and once as plain JSON and wants equal answers from
 * each reader.
 */
#include "webview/bridge/args.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "webview/bridge/frame.h"

namespace vorlan::webview {
namespace {

// Wraps the text without parsing it here, so broken JSON reaches the reader under test as it
// stands.
CommandCall json_call(std::string text) {
  CommandCall call;
  call.name = "queue_put";
  call.payload = JsonPayload{std::move(text)};
  return call;
}

CommandCall raw_call() {
  CommandCall call;
  call.name = "queue_put";
  call.payload = RawPayload{{1, 2, 3}};
  return call;
}

// Searches for the fixed name "queue_put", so it fits only calls from the builders in this file.
// EXPECT rather than ASSERT lets both halves be reported for one message.
void expect_names_command_and_argument(const std::string& message, const char* argument) {
  EXPECT_NE(message.find("queue_put"), std::string::npos) << message;
  EXPECT_NE(message.find(argument), std::string::npos) << message;
}

TEST(ReadTextArg, AcceptsOnlyAJsonString) {
  struct Case {
    const char* payload;
    std::optional<std::string> text;  // nothing: refused
  };
  const Case cases[] = {
      {R"({"key":"a-1"})", "a-1"},
      {R"({"key":""})", ""},
      {R"({"key":"\u00e9\n"})", "\xc3\xa9\n"},
      {R"({"other":1,"key":"x"})", "x"},
      {R"({ "key" : "spaced" })", "spaced"},
      {R"({})", std::nullopt},
      {R"({"key":null})", std::nullopt},
      {R"({"key":3})", std::nullopt},
      {R"({"key":true})", std::nullopt},
      {R"({"key":["a"]})", std::nullopt},
      {R"({"key":{"a":1}})", std::nullopt},
      {R"({"Key":"x"})", std::nullopt},
      {R"(["key"])", std::nullopt},
      {R"("key")", std::nullopt},
      {R"({"key":"x")", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // The call is a temporary that is gone after this statement, so the text compared below must
    // not point into it.
    auto text = read_text_arg(json_call(c.payload), "key");
    if (c.text) {
      // Stops the test here on a refusal, before *text would read a value that is not there.
      ASSERT_TRUE(text) << c.payload << ": " << text.error();
      EXPECT_EQ(*text, *c.text) << c.payload;
    } else {
      ASSERT_FALSE(text) << c.payload;
      expect_names_command_and_argument(text.error(), "key");
    }
  }
}

TEST(OptionalTextArgument, MissingAndNullGiveNothing) {
  struct Case {
    const char* payload;
    bool accepted;
    // Counts only where `accepted` is true; nothing then means that the reader succeeded without a
    // text.
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {R"({})", true, std::nullopt},
      {R"({"kind":null})", true, std::nullopt},
      {R"({"kind":""})", true, std::string("")},  // an empty filter, not "no filter"
      {R"({"kind":"photo"})", true, std::string("photo")},
      {R"({"kind":3})", false, std::nullopt},
      {R"({"kind":false})", false, std::nullopt},
      {R"({"kind":[]})", false, std::nullopt},
      {R"([])", false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto text = ArgumentReader(json_call(c.payload)).optional_text("kind");
    // Two layers are checked: the outer result says whether the read succeeded, and the optional
    // inside it says whether there was a text. A wrong type such as 3 fails the outer one instead
    // of passing for a missing text.
    ASSERT_EQ(text.has_value(), c.accepted) << c.payload;
    if (c.accepted) {
      EXPECT_EQ(*text, c.text) << c.payload;
    } else {
      expect_names_command_and_argument(text.error(), "kind");
    }
  }
}

TEST(BytesArgument, AcceptsWholeNumbersFrom0To255) {
  struct Case {
    const char* payload;
    // Nothing means refused; an empty vector is an accepted value, as for "[]".
    std::optional<std::vector<std::uint8_t>> bytes;
  };
  // The spelling counts as well as the value: 1.0 and 1e2 are refused although 1 and 100 would fit
  // into a byte. 256 and -1 lie just outside the range, and one bad element refuses the whole
  // array, as in [1,256].
  const Case cases[] = {
      {R"({"payload":[]})", std::vector<std::uint8_t>{}},
      {R"({"payload":[0,1,255]})", std::vector<std::uint8_t>{0, 1, 255}},
      {R"({"payload":[ 7 , 8 ]})", std::vector<std::uint8_t>{7, 8}},
      {R"({"payload":[1,256]})", std::nullopt},
      {R"({"payload":[-1]})", std::nullopt},
      {R"({"payload":[1.5]})", std::nullopt},
      {R"({"payload":[1.0]})", std::nullopt},
      {R"({"payload":[1e2]})", std::nullopt},
      {R"({"payload":["1"]})", std::nullopt},
      {R"({"payload":[null]})", std::nullopt},
      {R"({"payload":[[1]]})", std::nullopt},
      {R"({"payload":"AQID"})", std::nullopt},
      {R"({"payload":null})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto bytes = ArgumentReader(json_call(c.payload)).bytes("payload");
    if (c.bytes) {
      ASSERT_TRUE(bytes) << c.payload << ": " << bytes.error();
      EXPECT_EQ(*bytes, *c.bytes) << c.payload;
    } else {
      ASSERT_FALSE(bytes) << c.payload;
      expect_names_command_and_argument(bytes.error(), "payload");
    }
  }
}

TEST(ReadArgs, RawBytesFailEveryArgumentOptionalOnesIncluded) {
  // Raw bytes have no named members. The optional reader must therefore fail too, where a JSON
  // object without the member would have given it nothing.
  const CommandCall call = raw_call();
  auto text = read_text_arg(call, "key");
  auto optional = ArgumentReader(call).optional_text("kind");
  auto bytes = ArgumentReader(call).bytes("payload");
  ASSERT_FALSE(text);
  ASSERT_FALSE(optional);
  ASSERT_FALSE(bytes);
  expect_names_command_and_argument(text.error(), "key");
  expect_names_command_and_argument(optional.error(), "kind");
  expect_names_command_and_argument(bytes.error(), "payload");
}

TEST(ArgumentReader, ReadsSeveralArgumentsOfOneCallInAnyOrder) {
  const CommandCall call = json_call(R"({"payload":[9],"kind":"k","key":"a","key":"b"})");
  // One reader serves the reads below. Their order differs from the order in the JSON, so a read
  // must not use up or skip members that a later one needs.
  ArgumentReader args(call);
  EXPECT_EQ(args.text("key").value(), "b");  // the last of a repeated member
  EXPECT_EQ(args.text("kind").value(), "k");
  EXPECT_EQ(args.bytes("payload").value(), std::vector<std::uint8_t>{9});
  EXPECT_EQ(args.optional_text("absent").value(), std::nullopt);
  // The same name that gave the optional reader nothing is an error for text().
  auto missing = args.text("absent");
  ASSERT_FALSE(missing);
  expect_names_command_and_argument(missing.error(), "absent");
}

TEST(ArgumentReader, APayloadThatIsNoObjectFailsEachArgumentByItsName) {
  const CommandCall call = json_call("[1]");
  // Both reads go through one reader, so the second failure must carry its own argument's name and
  // not repeat the first message.
  ArgumentReader args(call);
  auto key = args.text("key");
  auto kind = args.optional_text("kind");
  ASSERT_FALSE(key);
  ASSERT_FALSE(kind);
  expect_names_command_and_argument(key.error(), "key");
  expect_names_command_and_argument(kind.error(), "kind");
}

// A call whose `payload` came framed, beside the JSON call it stands for.
CommandCall framed_call(std::vector<std::uint8_t> payload) {
  // The member holds null where the bytes belong, and the path ["payload"] in the second element
  // says which member the one part replaces.
  const std::string json = R"([{"key":"k","payload":null,"kind":"a"},[["payload"]]])";
  const std::size_t sizes[] = {payload.size()};
  // The head needs the final JSON size and the part size, so it is made first; JSON and part then
  // follow it in this order.
  const std::string head = frame_head(json.size(), sizes);
  std::vector<std::uint8_t> body(head.begin(), head.end());
  body.insert(body.end(), json.begin(), json.end());
  body.insert(body.end(), payload.begin(), payload.end());
  auto framed = framed_payload(std::move(body));
  // ASSERT cannot be used here, because it returns without a value and this function returns a
  // call.
  EXPECT_TRUE(framed) << framed.error();
  CommandCall call;
  call.name = "queue_put";
  call.payload = std::move(*framed);
  return call;
}

// Makes the inherited find() callable from a test, which can then see a member's JSON text before
// it is turned into a value.
class ReaderWithFind : public ArgumentReader {
 public:
  using ArgumentReader::ArgumentReader;
  using ArgumentReader::find;
};

// Every reader, asked for any member, gives what it gives for the JSON the frame stands for.
TEST(ArgumentReader, AFramedCallReadsAsTheJsonItStandsFor) {
  // The smallest and largest numbers of one, two and three digits, so the decimal text made from
  // the bytes is tried at each change of length.
  const std::vector<std::uint8_t> payload = {0, 9, 10, 99, 100, 255};
  const CommandCall framed = framed_call(payload);
  const CommandCall json = json_call(R"({"key":"k","payload":[0,9,10,99,100,255],"kind":"a"})");
  // Each name goes to each reader, wrong types and the absent member included. Comparing the whole
  // results also compares the error texts, so a framed call must fail in the same words.
  for (const char* name : {"key", "kind", "payload", "absent"}) {
    ArgumentReader from_frame(framed), from_json(json);
    EXPECT_EQ(from_frame.text(name), from_json.text(name)) << name;
    EXPECT_EQ(from_frame.optional_text(name), from_json.optional_text(name)) << name;
    EXPECT_EQ(from_frame.bytes(name), from_json.bytes(name)) << name;
  }
  EXPECT_EQ(ArgumentReader(framed).bytes("payload").value(), payload);
  ReaderWithFind reader(framed);
  // A part is given as a JSON array without spaces, and a string member keeps its quotes.
  EXPECT_EQ(reader.find("payload").value(), "[0,9,10,99,100,255]");
  EXPECT_EQ(reader.find("key").value(), "\"k\"");
}

}  // namespace
}  // namespace vorlan::webview
