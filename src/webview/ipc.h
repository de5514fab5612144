#pragma once

// A request on the bridge scheme, as the backend hands it to the core (AppHandle::handle_ipc).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorlan::webview {

class Webview;

struct IpcRequest {
  // The request URL's path as the engine gives it: "/" and the percent-encoded command key.
  std::string path{};
  // The value of the kInvokeKeyHeader header; empty when absent.
  std::string invoke_key{};
  // The engine's Origin header ("vorlan://localhost", "http://127.0.0.1:8765", "null"); empty when
  // absent. Never taken from anything the page sends in the body.
  std::string origin{};
  // The Content-Type header: kRawContentType (parameters and case aside) makes the body raw bytes,
  // anything else a JSON text.
  std::string content_type{};
  std::vector<std::uint8_t> body{};
  // The web view that made the request, as WindowSpec::webview gave it.
  std::shared_ptr<Webview> webview{};
};

}  // namespace vorlan::webview
