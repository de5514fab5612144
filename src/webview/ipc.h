#pragma once

// A request on the bridge scheme, as the backend hands it to the core (AppHandle::handle_ipc).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorlan::webview {

class Webview;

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
  // Read only once the request has passed AppHandle::refuse_ipc_head.
  std::vector<std::uint8_t> body{};
  // The web view that made the request, as WindowSpec::webview gave it.
  std::shared_ptr<Webview> webview{};
};

// The rejection value of a call whose body is larger than kMaxIpcBodyBytes.
std::string ipc_body_too_large();

}  // namespace vorlan::webview
