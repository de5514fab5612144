#pragma once

// A request on the bridge scheme, as the backend hands it to the core (BackendHandle::handle_ipc),
// and its way from the checks to the one reply.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "webview/access/authority.h"
#include "webview/bridge/command.h"
#include "webview/bridge/command_handler.h"
#include "webview/bridge/invoke_key.h"
#include "webview/bridge/plugin.h"
#include "webview/main_thread.h"

namespace vorlan::webview {

// The largest body a call may have. The largest legitimate call is a queue entry's payload of up
// to 40 MiB written by the bridge as a JSON array of numbers: about 150 MB of text. A quarter of a
// gibibyte leaves that room to spare while a page cannot make the shell hold unbounded memory.
inline constexpr std::size_t kMaxIpcBodyBytes = std::size_t{256} * 1024 * 1024;

struct IpcRequest {
  // The request method and whole URL as the engine gives them; a call is a POST to
  // "ipc://localhost/<command key>".
  std::string method{};
  std::string url{};
  // The request URL's path as the engine gives it: "/" and the percent-encoded command key.
  std::string path{};
  // The value of the kInvokeKeyHeader header; empty when absent.
  std::string invoke_key{};
  // The engine's Origin header ("vorlan://localhost", "http://127.0.0.1:8765", "null"); empty when
  // absent. Never taken from anything the page sends in the body.
  std::string origin{};
  // The Content-Type header: kRawContentType (parameters and case aside) makes the body raw bytes,
  // kFramedContentType a framed body (frame.h), anything else a JSON text.
  std::string content_type{};
  // Read only once the request has passed refuse_ipc_head.
  std::vector<std::uint8_t> body{};
  // The web view that made the request, as WindowSpec::webview gave it.
  std::shared_ptr<Webview> webview{};
};

// The rejection value of a call whose body is larger than kMaxIpcBodyBytes.
std::string ipc_body_too_large();

// What the handling of a request reaches of the running application.
struct IpcRoutes {
  const InvokeKey& invoke_key;
  AccessAuthority& authority;
  const std::vector<std::unique_ptr<Plugin>>& plugins;  // the running ones
  const CommandHandler& handler;                        // the application's
  // Carries replies given on other threads; held while a reply may still come.
  std::shared_ptr<const MainThread> main_thread;
};

// The checks of a request that need no body, in order: the method is POST, the URL is on
// ipc://localhost/, the invocation key matches, the request comes from a known web view. The
// rejection when one fails, nothing when the body may be read. handle_ipc makes them again.
std::optional<CommandReply> refuse_ipc_head(const IpcRequest& request, const InvokeKey& invoke_key);

// Checks the invocation key, then the access, then routes the call to the command handler or to
// its plugin. `sink` gets the one reply, on the main thread, possibly before this returns. Refusals
// (a wrong key, no grant, a plugin that is not running) never reach a handler; a command that its
// handler does not know is rejected as not found. Main thread; a panic of a handler goes on to the
// caller.
void handle_ipc(IpcRequest request, ReplySink sink, const IpcRoutes& routes);

}  // namespace vorlan::webview
