#pragma once

// One command call from page script, and its one-shot reply channel.
//
// A call is a plain record that is moved, whole or in parts, to whoever answers it: the command
// handler on the main thread, or a task on a worker thread. Its reply channel answers exactly once:
// with a success (a JSON text), with a rejection (a JSON value), or, when it is destroyed unused,
// by telling the shell that the call was released unanswered. The shell carries every reply to the
// main thread and on to the page, whichever thread answered.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "webview/access/authority.h"
#include "webview/bridge/frame.h"

namespace vorlan::webview {

class Webview;

// The arguments as the page sent them: a JSON text (normally an object whose members are the
// arguments), raw bytes, or a JSON object whose large byte arrays came as bytes beside it.
struct JsonPayload {
  std::string text{};
};
struct RawPayload {
  std::vector<std::uint8_t> bytes{};
};
// A framed body (frame.h) that has been read: the body, and where in it lie the arguments object's
// text (null where each part stands) and the parts. Made only by framed_payload.
struct FramedPayload {
  std::vector<std::uint8_t> body{};
  FramedArguments frame{};

  std::string_view arguments() const { return frame.arguments(body); }
};
using Payload = std::variant<JsonPayload, RawPayload, FramedPayload>;

// Reads a framed body strictly (read_framed_arguments); the error says what is wrong with it.
std::expected<FramedPayload, std::string> framed_payload(std::vector<std::uint8_t> body);

enum class ReplyKind {
  success,    // `json` is the reply value as a JSON text, or a framed reply's JSON (frame.h)
  rejection,  // `json` is the rejection value as a JSON text
  released,   // the call was dropped unanswered; `json` is empty and the page gets nothing
};

struct CommandReply {
  ReplyKind kind{};
  std::string json{};
  // A success whose value holds large byte arrays goes framed: `json` is then [value, places] and
  // these are the parts, in place order.
  std::vector<std::vector<std::uint8_t>> parts{};
};

// Receives the one reply of a call. Called exactly once, on the thread that answered or released.
using ReplySink = std::function<void(CommandReply)>;

class ReplyChannel {
 public:
  ReplyChannel() = default;  // a channel that has already been used
  explicit ReplyChannel(ReplySink sink) : sink_(std::move(sink)) {}
  ReplyChannel(ReplyChannel&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  ReplyChannel& operator=(ReplyChannel&& other) noexcept;
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;
  // An unused channel reports the call as released.
  ~ReplyChannel();

  // Each of these uses the channel up; on a channel already used they do nothing. Any thread, but
  // one thread at a time (the channel has one owner).
  void resolve(std::string json_text);
  // Resolves with a framed value: `json` is [value, places] (frame.h), `parts` its byte arrays.
  void resolve_framed(std::string json, std::vector<std::vector<std::uint8_t>> parts);
  void reject(std::string json_value);
  // Rejects with `message` written as a JSON string.
  void reject_message(std::string_view message);

  bool used() const { return !sink_; }

 private:
  void send(CommandReply reply);
  ReplySink sink_;
};

// Answers with `outcome`: its value (a JSON text) as the reply, or its error as a rejection
// message.
void answer(ReplyChannel& reply, std::expected<std::string, std::string> outcome);
// The same for an outcome without a value: null on success.
void answer_null(ReplyChannel& reply, std::expected<void, std::string> outcome);

struct CommandCall {
  std::string name;  // the command's name (for a plugin, without the "plugin:{name}|" prefix)
  Payload payload{};
  // The web view that made the call; from it the application handle and its window.
  std::shared_ptr<Webview> webview{};
  ReplyChannel reply{};
  AccessList access{};
};

}  // namespace vorlan::webview
