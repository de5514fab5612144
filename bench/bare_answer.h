#pragma once

// How the benchmarks' baselines answer a request on a custom scheme: the bytes at once, with no
// key, no access check and no policy. Needs only the engine, so that the bare program stays bare.

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace vorlan::bench {

// Finishes `request` with `body` and `content_type` (none when null), status 200, or 204 for a
// CORS preflight. When the request names the page's origin, the answer allows it; a preflight is
// also told the method and headers the bridge sends, cached for as long as the bridge's answer.
inline void answer_bare(WebKitURISchemeRequest* request, std::string_view body,
                        const char* content_type = "application/json", bool preflight = false) {
  SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = asked ? soup_message_headers_get_one(asked, "Origin") : nullptr;
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, preflight ? 204 : 200, nullptr);
  if (content_type != nullptr) webkit_uri_scheme_response_set_content_type(response, content_type);
  if (origin != nullptr) {
    SoupMessageHeaders* extra = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(extra, "Access-Control-Allow-Origin", origin);
    if (preflight) {
      soup_message_headers_append(extra, "Access-Control-Allow-Methods", "POST");
      soup_message_headers_append(extra, "Access-Control-Allow-Headers",
                                  "Content-Type, Vorlan-Invoke-Key");
      soup_message_headers_append(extra, "Access-Control-Max-Age", "600");
    }
    webkit_uri_scheme_response_set_http_headers(response, extra);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Whether `request` is a CORS preflight.
inline bool is_preflight(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  return method != nullptr && std::string_view(method) == "OPTIONS";
}

}  // namespace vorlan::bench
