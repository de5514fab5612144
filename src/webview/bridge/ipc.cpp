// The bridge's side of the core: from one request to one reply.

#include "webview/bridge/ipc.h"

#include <mutex>
#include <optional>

#include "json/writer.h"
#include "url/code_points.h"
#include "webview/protocol.h"
#include "webview/window.h"

namespace vorlan::webview {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

std::string message_value(std::string_view message) {
  std::string value;
  json::append_string(value, message);
  return value;
}

std::string not_found(std::string_view key) {
  return message_value("command " + std::string(key) + " not found");
}

// The road of one reply back to the backend. A handler signals "not mine" by releasing the call and
// returning false, so a release seen while the handler runs is held until its answer is known: it
// becomes the not-found rejection, or stays a release. Every reply goes to the backend's sink once,
// on the main thread.
struct Delivery {
  std::shared_ptr<const MainThread> main_thread;
  ReplySink sink;
  std::string command_key;
  std::mutex mutex;
  bool dispatching = true;
  bool released_while_dispatching = false;
  bool not_handled = false;
};

void deliver(const std::shared_ptr<Delivery>& delivery, CommandReply reply) {
  if (delivery->main_thread->is_current()) {
    delivery->sink(std::move(reply));
    return;
  }
  // A reply posted after the loop has ended has no page to reach; it is dropped.
  delivery->main_thread->post(
      [delivery, reply = std::move(reply)]() mutable { delivery->sink(std::move(reply)); });
}

ReplyChannel channel_for(const std::shared_ptr<Delivery>& delivery) {
  return ReplyChannel([delivery](CommandReply reply) {
    if (reply.kind == ReplyKind::released) {
      std::unique_lock lock(delivery->mutex);
      if (delivery->dispatching) {
        delivery->released_while_dispatching = true;
        return;
      }
      if (delivery->not_handled) {
        reply = CommandReply{ReplyKind::rejection, not_found(delivery->command_key)};
      }
    }
    deliver(delivery, std::move(reply));
  });
}

void finish_dispatch(const std::shared_ptr<Delivery>& delivery, bool handled) {
  std::unique_lock lock(delivery->mutex);
  delivery->dispatching = false;
  delivery->not_handled = !handled;
  if (!delivery->released_while_dispatching) return;
  lock.unlock();
  deliver(delivery, handled ? CommandReply{ReplyKind::released, {}}
                            : CommandReply{ReplyKind::rejection, not_found(delivery->command_key)});
}

// The media type of a Content-Type value, without parameters and blanks, in lower case.
std::string media_type(std::string_view content_type) {
  content_type = content_type.substr(0, content_type.find(';'));
  std::string type;
  for (char c : content_type) {
    if (c == ' ' || c == '\t') continue;
    type.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  return type;
}

std::expected<Payload, std::string> payload_of(IpcRequest& request) {
  const std::string type = media_type(request.content_type);
  if (type == kRawContentType) return RawPayload{std::move(request.body)};
  if (type == kFramedContentType) {
    auto framed = framed_payload(std::move(request.body));
    if (!framed)
      return std::unexpected("the call was refused: its framed body is malformed: " +
                             framed.error());
    return std::move(*framed);
  }
  return JsonPayload{std::string(request.body.begin(), request.body.end())};
}

CommandReply rejection(std::string_view message) {
  return CommandReply{ReplyKind::rejection, message_value(message)};
}

// "ipc://localhost/": the host is matched as written, so neither another host, a port nor user
// information passes.
bool on_bridge_host(std::string_view url) {
  const std::string_view scheme = kIpcScheme;
  const std::string_view host = kIpcHost;
  return url.size() > scheme.size() + 3 + host.size() && url.starts_with(scheme) &&
         url.substr(scheme.size(), 3) == "://" &&
         url.substr(scheme.size() + 3, host.size()) == host &&
         url[scheme.size() + 3 + host.size()] == '/';
}

}  // namespace

static_assert(kMaxIpcBodyBytes == std::size_t{256} * 1024 * 1024, "the message names the limit");

std::string ipc_body_too_large() {
  return message_value("the call was refused: its arguments are larger than 256 MiB");
}

std::optional<CommandReply> refuse_ipc_head(const IpcRequest& request,
                                            const InvokeKey& invoke_key) {
  if (request.method != "POST") {
    return rejection("the call was refused: only a POST request is a call");
  }
  if (!on_bridge_host(request.url)) {
    return rejection("the call was refused: calls go to ipc://localhost/");
  }
  if (!invoke_key.matches(request.invoke_key)) {
    return rejection("the call was refused: its invocation key is missing or wrong");
  }
  if (request.webview == nullptr) {
    return rejection("the call was refused: it comes from no known web view");
  }
  return std::nullopt;
}

void handle_ipc(IpcRequest request, ReplySink sink, const IpcRoutes& routes) {
  auto reject_now = [&](std::string_view message) { sink(rejection(message)); };
  if (auto refused = refuse_ipc_head(request, routes.invoke_key)) {
    sink(std::move(*refused));
    return;
  }
  std::string_view path = request.path;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const std::string key = url::percent_decode(path);
  const std::shared_ptr<Window> window = request.webview->window();
  const std::string_view window_label = window ? std::string_view(window->label()) : "";

  auto access = routes.authority.check(CallSite{
      .command_key = key,
      .origin = request.origin,
      .window_label = window_label,
      .webview_label = request.webview->label(),
  });
  if (!access) {
    reject_now(access.error());
    return;
  }

  // Which handler: a plugin's for "plugin:{name}|{command}", else the application's.
  Plugin* plugin = nullptr;
  std::string command = key;
  if (key.starts_with(kPluginPrefix)) {
    const std::size_t bar = key.find('|');
    const std::string_view plugin_name =
        std::string_view(key).substr(kPluginPrefix.size(), bar - kPluginPrefix.size());
    for (const auto& running : routes.plugins) {
      if (bar != std::string::npos && running->name() == plugin_name) plugin = running.get();
    }
    if (plugin == nullptr) {
      reject_now("command " + key + " not found");
      return;
    }
    command = key.substr(bar + 1);
  }

  auto payload = payload_of(request);
  if (!payload) {
    reject_now(payload.error());
    return;
  }
  auto delivery = std::make_shared<Delivery>();
  delivery->main_thread = routes.main_thread;
  delivery->sink = std::move(sink);
  delivery->command_key = key;
  CommandCall call{
      .name = std::move(command),
      .payload = std::move(*payload),
      .webview = std::move(request.webview),
      .reply = channel_for(delivery),
      .access = std::move(*access),
  };
  bool handled = true;
  try {
    handled = plugin ? plugin->handle_command(std::move(call)) : routes.handler(std::move(call));
  } catch (...) {
    // A panic in a handler goes on to whoever runs the loop; the call it released still gets its
    // one reply.
    finish_dispatch(delivery, true);
    throw;
  }
  finish_dispatch(delivery, handled);
}

}  // namespace vorlan::webview
