#include "shell/dispatch.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <variant>

#include "app_lock/app_lock.h"
#include "context/app_commands.h"
#include "queue/queue.h"
#include "shell/commands.h"
#include "shell/entry_replies.h"
#include "webview/app.h"
#include "webview/bridge/args.h"
#include "webview/window.h"

namespace vorlan::shell {
namespace {

using webview::answer;
using webview::answer_null;

// A queue entry or list: framed when its payloads go as bytes beside the JSON.
void answer_entries(webview::ReplyChannel& reply, std::expected<EntryReply, std::string> outcome) {
  if (!outcome) return reply.reject_message(outcome.error());
  if (outcome->parts.empty()) return reply.resolve(std::move(outcome->json));
  reply.resolve_framed(std::move(outcome->json), std::move(outcome->parts));
}

// The bodies of the commands that answer in place. Arguments are read in the order written; at
// the first that fails the call is rejected with the reader's message.

void run_queue_put(webview::CommandCall& call) {
  webview::ArgumentReader args(call);
  auto key = args.text("key");
  if (!key) return call.reply.reject_message(key.error());
  auto kind = args.text("kind");
  if (!kind) return call.reply.reject_message(kind.error());
  auto payload = args.bytes("payload");
  if (!payload) return call.reply.reject_message(payload.error());
  answer_null(call.reply, queue::queue_put(call.webview->app().app_data_dir(), std::move(*key),
                                           std::move(*kind), std::move(*payload)));
}

void run_queue_get(webview::CommandCall& call) {
  webview::ArgumentReader args(call);
  auto key = args.text("key");
  if (!key) return call.reply.reject_message(key.error());
  answer_entries(call.reply, queue_get(call.webview->app(), *key));
}

void run_queue_list(webview::CommandCall& call) {
  webview::ArgumentReader args(call);
  auto kind = args.optional_text("kind");
  if (!kind) return call.reply.reject_message(kind.error());
  auto entries = queue::queue_list(call.webview->app().app_data_dir(), std::move(*kind));
  if (!entries) return call.reply.reject_message(entries.error());
  answer_entries(call.reply, entry_list_reply(std::move(*entries)));
}

void run_queue_remove(webview::CommandCall& call) {
  webview::ArgumentReader args(call);
  auto key = args.text("key");
  if (!key) return call.reply.reject_message(key.error());
  answer_null(call.reply, queue::queue_remove(call.webview->app().app_data_dir(), *key));
}

void run_queue_stats(webview::CommandCall& call) {
  answer(call.reply, queue_stats(call.webview->app()));
}

void run_queue_location(webview::CommandCall& call) {
  answer(call.reply, queue_location(call.webview->app()));
}

void run_server_url(webview::CommandCall& call) {
  answer(call.reply, server_url(call.webview->app()));
}

void run_native_capabilities(webview::CommandCall& call) {
  answer(call.reply, native_capabilities_json(native_capabilities(call.webview->app())));
}

void run_report_probe(webview::CommandCall& call) {
  webview::ArgumentReader args(call);
  auto result = args.text("result");
  if (!result) return call.reply.reject_message(result.error());
  report_probe(*result);
}

// A body that answers before it returns, or one that takes the call to a task of its own.
struct InPlace {
  void (*run)(webview::CommandCall& call);
};
struct Task {
  void (*start)(webview::CommandCall call);
};

struct CommandBody {
  std::string_view name;
  std::variant<InPlace, Task> body;
};

constexpr CommandBody kBodies[] = {
    {"queue_put", InPlace{run_queue_put}},
    {"queue_get", InPlace{run_queue_get}},
    {"queue_list", InPlace{run_queue_list}},
    {"queue_remove", InPlace{run_queue_remove}},
    {"queue_stats", InPlace{run_queue_stats}},
    {"queue_location", InPlace{run_queue_location}},
    {"server_url", InPlace{run_server_url}},
    {"native_capabilities", InPlace{run_native_capabilities}},
    {"report_probe", InPlace{run_report_probe}},
    {"app_lock_status", Task{app_lock::app_lock_status}},
    {"app_lock_authenticate", Task{app_lock::app_lock_authenticate}},
};

// Every command of the table has exactly one body, of the kind the table says, and every body a
// command.
constexpr bool bodies_match_the_command_table() {
  if (std::size(kBodies) != context::kAppCommands.size()) return false;
  for (const context::AppCommand& command : context::kAppCommands) {
    int found = 0;
    for (const CommandBody& body : kBodies) {
      if (body.name != command.name) continue;
      ++found;
      const bool in_place = std::holds_alternative<InPlace>(body.body);
      if (in_place != (command.runs_as == context::RunsAs::in_place)) return false;
    }
    if (found != 1) return false;
  }
  return true;
}
static_assert(bodies_match_the_command_table(),
              "each command of context::kAppCommands needs one body here, of the kind it runs as");

}  // namespace

bool dispatch_native_command(webview::CommandCall call) {
  // The bodies are exactly the table's commands (checked above), so matching them is matching it.
  const CommandBody* body = std::ranges::find(kBodies, call.name, &CommandBody::name);
  if (body == std::end(kBodies)) return false;  // released unanswered; the shell says "not found"
  if (const auto* in_place = std::get_if<InPlace>(&body->body)) {
    in_place->run(call);
  } else {
    std::get<Task>(body->body).start(std::move(call));
  }
  return true;
}

}  // namespace vorlan::shell
