#pragma once

// The names that the engine backend, the bridge script and the core agree on.
//
// Own pages: the scheme "vorlan", registered as secure; the launcher is
// vorlan://localhost/index.html and the origin of every own page is "vorlan://localhost".
//
// The bridge: page script POSTs to ipc://localhost/<command key, percent-encoded> with the
// arguments as the body and two headers: kInvokeKeyHeader with the invocation key, and
// Content-Type kJsonContentType (a JSON text) or kRawContentType (raw bytes). The backend answers
// with the status and JSON body of the reply: kStatusSuccess with the reply value, kStatusRejection
// with the rejection value; a call released unanswered gets kStatusReleased and an empty body, and
// the page's promise never settles. Remote pages reach the bridge across origins, so the backend
// also answers the CORS preflight (OPTIONS) and sends Access-Control-Allow-Origin.

#include <cstddef>
#include <string_view>

namespace vorlan::webview {

inline constexpr std::string_view kPageScheme = "vorlan";
inline constexpr std::string_view kPageHost = "localhost";
inline constexpr std::string_view kPageOrigin = "vorlan://localhost";
// Own pages have no http form here: the system resolves every "*.localhost" to the loopback, where
// any local server may answer, so http://vorlan.localhost is an origin like any other.

inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kIpcHost = "localhost";
inline constexpr std::string_view kInvokeKeyHeader = "Vorlan-Invoke-Key";
inline constexpr std::string_view kJsonContentType = "application/json";
inline constexpr std::string_view kRawContentType = "application/octet-stream";
inline constexpr std::string_view kFramedContentType = "application/vnd.vorlan.framed";

// The fewest bytes for which a byte array travels framed, both ways. Measured with
// bench_page_frame_threshold (calls and replies of each size through the engine, on a quiet
// machine): up to 512 bytes a framed call costs 5 to 10 % more than JSON, from 1 KiB on about half
// to three quarters of it; a framed reply costs more at 128 bytes, as much at 256, 0.87 at 512 and
// 0.76 at 1 KiB. Below 1 KiB the frame's fixed work (its head, the scan, the extra buffers) eats
// what the shorter body saves.
inline constexpr std::size_t kFrameMinBytes = 1024;

inline constexpr int kStatusSuccess = 200;
inline constexpr int kStatusRejection = 400;
inline constexpr int kStatusReleased = 204;

}  // namespace vorlan::webview
