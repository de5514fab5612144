/*
 * Keeps the promise of one reply per call: the answering methods do nothing once the sink is gone,
 * and otherwise pass through send, which empties the channel before it calls the sink. Destroying
 * or overwriting an unused channel sends `released` the same way.
 */
#include "webview/bridge/command.h"

#include "json/writer.h"

namespace vorlan::webview {

ReplyChannel& ReplyChannel::operator=(ReplyChannel&& other) noexcept {
  if (this != &other) {
    // The call this channel held so far is released before the new sink takes its place.
    if (sink_) send(CommandReply{ReplyKind::released, {}});
    sink_ = std::move(other.sink_);
    // A moved-from std::function has an unspecified value; clearing it keeps `other` from
    // answering too.
    other.sink_ = nullptr;
  }
  return *this;
}

ReplyChannel::~ReplyChannel() {
  // Runs in a destructor, so the sink must not throw here.
  if (sink_) send(CommandReply{ReplyKind::released, {}});
}

void ReplyChannel::resolve(std::string json_text) {
  if (sink_) send(CommandReply{ReplyKind::success, std::move(json_text)});
}

void ReplyChannel::resolve_framed(std::string json, std::vector<std::vector<std::uint8_t>> parts) {
  if (sink_) send(CommandReply{ReplyKind::success, std::move(json), std::move(parts)});
}

void ReplyChannel::reject(std::string json_value) {
  if (sink_) send(CommandReply{ReplyKind::rejection, std::move(json_value)});
}

void ReplyChannel::reject_message(std::string_view message) {
  if (!sink_) return;
  std::string value;
  // Two extra bytes for the quotes; escapes may still make it grow.
  value.reserve(message.size() + 2);
  json::append_string(value, message);
  send(CommandReply{ReplyKind::rejection, std::move(value)});
}

void ReplyChannel::send(CommandReply reply) {
  // The sink is taken out first, so the channel is used up even if the sink throws.
  ReplySink sink = std::move(sink_);
  sink_ = nullptr;
  sink(std::move(reply));
}

std::expected<FramedPayload, std::string> framed_payload(std::vector<std::uint8_t> body) {
  // The body is read before it is moved into the result beside its frame.
  auto frame = read_framed_arguments(body);
  if (!frame) return std::unexpected(std::move(frame.error()));
  return FramedPayload{std::move(body), std::move(*frame)};
}

void answer(ReplyChannel& reply, std::expected<std::string, std::string> outcome) {
  if (outcome) {
    reply.resolve(std::move(*outcome));
  } else {
    reply.reject_message(outcome.error());
  }
}

void answer_null(ReplyChannel& reply, std::expected<void, std::string> outcome) {
  if (outcome) {
    reply.resolve("null");
  } else {
    reply.reject_message(outcome.error());
  }
}

}  // namespace vorlan::webview
