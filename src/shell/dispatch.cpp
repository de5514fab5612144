#include "shell/dispatch.h"

#include <array>
#include <utility>

#include "app_lock/app_lock.h"
#include "queue/queue.h"
#include "shell/commands.h"
#include "shell/entry_replies.h"
#include "webview/app.h"
#include "webview/args.h"
#include "webview/window.h"

namespace vorlan::shell {
namespace {

constexpr std::array<std::pair<std::string_view, NativeCommand>, 11> kCommands = {{
    {"queue_put", NativeCommand::queue_put},
    {"queue_get", NativeCommand::queue_get},
    {"queue_list", NativeCommand::queue_list},
    {"queue_remove", NativeCommand::queue_remove},
    {"queue_stats", NativeCommand::queue_stats},
    {"queue_location", NativeCommand::queue_location},
    {"server_url", NativeCommand::server_url},
    {"native_capabilities", NativeCommand::native_capabilities},
    {"report_probe", NativeCommand::report_probe},
    {"app_lock_status", NativeCommand::app_lock_status},
    {"app_lock_authenticate", NativeCommand::app_lock_authenticate},
}};

// Answers the call once from a body's outcome: a JSON text, or a message as the rejection.
void answer(webview::ReplyChannel& reply, std::expected<std::string, std::string> outcome) {
  if (outcome) {
    reply.resolve(std::move(*outcome));
  } else {
    reply.reject_message(outcome.error());
  }
}

void answer_entries(webview::ReplyChannel& reply, std::expected<EntryReply, std::string> outcome) {
  if (!outcome) return reply.reject_message(outcome.error());
  if (outcome->parts.empty()) return reply.resolve(std::move(outcome->json));
  reply.resolve_framed(std::move(outcome->json), std::move(outcome->parts));
}

void answer_null(webview::ReplyChannel& reply, std::expected<void, std::string> outcome) {
  if (outcome) {
    reply.resolve("null");
  } else {
    reply.reject_message(outcome.error());
  }
}

// Runs a command that answers in place. Arguments are read in the order written; at the first
// that fails the call is rejected with the reader's message.
void run_in_place(NativeCommand command, webview::CommandCall& call) {
  const webview::AppHandle app = call.webview->app();
  webview::ArgumentReader args(call);
  webview::ReplyChannel& reply = call.reply;

  switch (command) {
    case NativeCommand::queue_put: {
      auto key = args.text("key");
      if (!key) return reply.reject_message(key.error());
      auto kind = args.text("kind");
      if (!kind) return reply.reject_message(kind.error());
      auto payload = args.bytes("payload");
      if (!payload) return reply.reject_message(payload.error());
      return answer_null(reply, queue::queue_put(app.app_data_dir(), std::move(*key),
                                                 std::move(*kind), std::move(*payload)));
    }
    case NativeCommand::queue_get: {
      auto key = args.text("key");
      if (!key) return reply.reject_message(key.error());
      return answer_entries(reply, queue_get(app, *key));
    }
    case NativeCommand::queue_list: {
      auto kind = args.optional_text("kind");
      if (!kind) return reply.reject_message(kind.error());
      auto entries = queue::queue_list(app.app_data_dir(), std::move(*kind));
      if (!entries) return reply.reject_message(entries.error());
      return answer_entries(reply, entry_list_reply(std::move(*entries)));
    }
    case NativeCommand::queue_remove: {
      auto key = args.text("key");
      if (!key) return reply.reject_message(key.error());
      return answer_null(reply, queue::queue_remove(app.app_data_dir(), *key));
    }
    case NativeCommand::queue_stats:
      return answer(reply, queue_stats(app));
    case NativeCommand::queue_location:
      return answer(reply, queue_location(app));
    case NativeCommand::server_url:
      return answer(reply, server_url(app));
    case NativeCommand::native_capabilities:
      return answer(reply, native_capabilities_json(native_capabilities(app)));
    case NativeCommand::report_probe: {
      auto result = args.text("result");
      if (!result) return reply.reject_message(result.error());
      report_probe(*result);
    }
    case NativeCommand::app_lock_status:
    case NativeCommand::app_lock_authenticate:
      break;  // tasks, never in place
  }
}

}  // namespace

std::optional<NativeCommand> match_native_command(std::string_view name) {
  for (const auto& [command_name, command] : kCommands) {
    if (name == command_name) return command;
  }
  return std::nullopt;
}

bool dispatch_native_command(webview::CommandCall call) {
  const auto command = match_native_command(call.name);
  if (!command) return false;  // the call is released unanswered; the shell says "not found"
  switch (*command) {
    case NativeCommand::app_lock_status:
      app_lock::app_lock_status(std::move(call));
      return true;
    case NativeCommand::app_lock_authenticate:
      app_lock::app_lock_authenticate(std::move(call));
      return true;
    default:
      run_in_place(*command, call);
      return true;
  }
}

}  // namespace vorlan::shell
