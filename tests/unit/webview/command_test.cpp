/*
 * Checks that answer() and answer_null() turn a command's outcome into one reply on a
 * ReplyChannel: a value resolves, an error rejects with its message as a JSON string.
 */
#include "webview/bridge/command.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorlan::webview {
namespace {

// The one reply that a channel sent, once it is gone.
struct Sent {
  std::optional<CommandReply> reply;
  // The callback keeps a pointer to this object, so the Sent must outlive the channel. A second
  // reply fails the test.
  ReplyChannel channel() {
    return ReplyChannel([this](CommandReply got) {
      EXPECT_FALSE(reply.has_value()) << "a second reply";
      reply = std::move(got);
    });
  }
};

TEST(Answer, AValueResolvesAndAnErrorRejectsWithItsMessage) {
  struct Case {
    std::expected<std::string, std::string> outcome;
    ReplyKind kind;
    std::string json;
  };
  // A value is passed on as the JSON it already is; an error is plain text and must be quoted,
  // with its inner quotes escaped.
  const Case cases[] = {
      {"[1,2]", ReplyKind::success, "[1,2]"},
      {std::unexpected("cannot open \"a.csv\""), ReplyKind::rejection,
       R"("cannot open \"a.csv\"")"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.json);
    Sent sent;
    {
      // The channel dies with this block, so a reply sent by its destructor would also be counted.
      ReplyChannel reply = sent.channel();
      answer(reply, one.outcome);
      EXPECT_TRUE(reply.used());
    }
    ASSERT_TRUE(sent.reply.has_value());
    EXPECT_EQ(sent.reply->kind, one.kind);
    EXPECT_EQ(sent.reply->json, one.json);
  }
}

TEST(Answer, NothingToAnswerResolvesWithNull) {
  Sent done;
  {
    ReplyChannel reply = done.channel();
    // The empty braces are a success without a value, which must become the JSON text null.
    answer_null(reply, {});
  }
  ASSERT_TRUE(done.reply.has_value());
  EXPECT_EQ(done.reply->kind, ReplyKind::success);
  EXPECT_EQ(done.reply->json, "null");

  Sent failed;
  {
    ReplyChannel reply = failed.channel();
    answer_null(reply, std::unexpected(std::string("the queue is gone")));
  }
  ASSERT_TRUE(failed.reply.has_value());
  EXPECT_EQ(failed.reply->kind, ReplyKind::rejection);
  EXPECT_EQ(failed.reply->json, "\"the queue is gone\"");
}

}  // namespace
}  // namespace vorlan::webview
