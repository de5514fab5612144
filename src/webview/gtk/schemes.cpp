#include "webview/gtk/schemes.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/big_buffer.h"
#include "json/writer.h"
#include "webview/bridge/frame.h"
#include "webview/gtk/process_end.h"
#include "webview/gtk/webview_binding.h"
#include "webview/protocol.h"

namespace vorlan::webview::gtk {
namespace {

std::string header_value(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? std::string(value) : std::string();
}

// Answers `request` with `status`, `content_type`, the extra `headers` and the body that `stream`
// holds, `size` bytes (the stream is taken).
void respond_with_stream(WebKitURISchemeRequest* request, int status, const char* reason,
                         std::string_view content_type,
                         std::initializer_list<std::pair<const char*, std::string_view>> headers,
                         GInputStream* stream, std::size_t size) {
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  if (!content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
  }
  SoupMessageHeaders* extra = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    if (!value.empty()) soup_message_headers_append(extra, name, std::string(value).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, extra);  // takes `extra`
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Answers `request` with `status`, `content_type`, the extra `headers` and `body`.
void respond(WebKitURISchemeRequest* request, int status, const char* reason,
             std::string_view content_type,
             std::initializer_list<std::pair<const char*, std::string_view>> headers,
             std::string_view body) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  respond_with_stream(request, status, reason, content_type, headers, stream, body.size());
}

// --- Own pages ---

// Text goes out as UTF-8, which the page server guarantees for pages.
std::string content_type_with_charset(std::string_view mime) {
  const bool text = mime.starts_with("text/") || mime == "application/json" ||
                    mime == "application/manifest+json" || mime == "image/svg+xml";
  return text ? std::string(mime) + "; charset=utf-8" : std::string(mime);
}

void refuse(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

std::string_view without_fragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

// The web view learns the main frame's document (its main resource) before the engine asks the
// scheme for it; a frame's document, a script or an image never is the main resource. Each main
// resource is answered once, so a frame that asks for the same address while the window's own load
// of it is pending, or after that load was cancelled, gets nothing.
constexpr char kAnsweredMainDocument[] = "vorlan-answered-main-document";

bool loads_main_document(WebKitWebView* view, WebKitURISchemeRequest* request) {
  WebKitWebResource* main = webkit_web_view_get_main_resource(view);
  const char* main_uri = main ? webkit_web_resource_get_uri(main) : nullptr;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (main_uri == nullptr || uri == nullptr ||
      without_fragment(main_uri) != without_fragment(uri) ||
      g_object_get_data(G_OBJECT(view), kAnsweredMainDocument) == main) {
    return false;
  }
  g_object_set_data_full(G_OBJECT(view), kAnsweredMainDocument, g_object_ref(main), g_object_unref);
  return true;
}

// Whether a request without an Origin is one for the window itself: the main document of its web
// view, or a load of the own page that its main frame shows (its scripts, styles and images; a
// frame of another origin inside that page could show an own page in turn, but the shell's own
// pages allow no frames).
bool loads_for_the_window(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const WebviewBinding* binding = view ? binding_of(view) : nullptr;
  if (binding == nullptr) return false;
  return binding->shows_own_page || loads_main_document(view, request);
}

void serve_own_page(WebKitURISchemeRequest* request, gpointer data) {
  guard_callback([&] {
    const auto& app = *static_cast<const BackendHandle*>(data);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const std::string origin = header_value(headers, "Origin");
    if (!page_request_admitted(origin, origin.empty() && loads_for_the_window(request))) {
      refuse(request, G_IO_ERROR_PERMISSION_DENIED,
             "the shell's own pages are neither read by other origins nor shown in their frames");
      return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<ServedPage> page = app.serve_page(path ? path : "");
    if (!page) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page at %s", path);
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const std::string_view body(reinterpret_cast<const char*>(page->body.data()),
                                page->body.size());
    respond(request, 200, "OK", content_type_with_charset(page->content_type),
            {{"Content-Security-Policy", page->content_security_policy.value_or("")}}, body);
  });
}

// --- The bridge ---

// One bridge request waiting for its reply. The reply comes once, on the main thread; when the web
// view that asked has been destroyed by then, the request is dropped unanswered.
class PendingReply {
 public:
  PendingReply(WebKitURISchemeRequest* request, std::string origin,
               std::shared_ptr<WebviewLife> life)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
        origin_(std::move(origin)),
        life_(std::move(life)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The last holder may be a worker thread whose reply could not be posted any more; the engine's
  // object is released on the main loop's thread all the same.
  ~PendingReply() {
    g_idle_add(
        [](gpointer request) {
          g_object_unref(request);
          return G_SOURCE_REMOVE;
        },
        request_);
  }

  // Whether the web view that asked still stands (a request of no known web view counts as
  // standing: its refusal still goes out).
  bool standing() const { return !life_ || life_->standing; }

  void finish(CommandReply reply) {
    if (answered_ || (life_ && !life_->standing)) return;
    answered_ = true;
    switch (reply.kind) {
      case ReplyKind::success:
        if (reply.parts.empty()) {
          send(kStatusSuccess, "OK", reply.json);
        } else {
          send_framed(std::move(reply));
        }
        break;
      case ReplyKind::rejection:
        send(kStatusRejection, "Bad Request", reply.json);
        break;
      case ReplyKind::released:
        send(kStatusReleased, "No Content", {});
        break;
    }
  }

 private:
  void send(int status, const char* reason, std::string_view json) {
    respond(request_, status, reason, kJsonContentType, {{"Access-Control-Allow-Origin", origin_}},
            json);
  }

  // The head and JSON, then each part as the buffer it came in: the parts (tens of MiB each) are
  // handed to the engine without a copy, and each is freed as soon as the engine has read it.
  void send_framed(CommandReply reply) {
    std::vector<std::size_t> sizes;
    for (const auto& part : reply.parts) sizes.push_back(part.size());
    std::string head = frame_head(reply.json.size(), sizes);
    head += reply.json;
    std::size_t size = head.size();
    GInputStream* stream = g_memory_input_stream_new();
    auto* memory = G_MEMORY_INPUT_STREAM(stream);
    add_owned(memory, std::vector<std::uint8_t>(head.begin(), head.end()));
    for (auto& part : reply.parts) {
      size += part.size();
      add_owned(memory, std::move(part));
    }
    // The page reads the type from the response's headers, which the engine fills from these
    // alone, not from the content type it is told.
    respond_with_stream(
        request_, kStatusSuccess, "OK", kFramedContentType,
        {{"Access-Control-Allow-Origin", origin_}, {"Content-Type", kFramedContentType}}, stream,
        size);
  }

  static void add_owned(GMemoryInputStream* stream, std::vector<std::uint8_t> bytes) {
    auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
    GBytes* wrapped = g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, owned);
    g_memory_input_stream_add_bytes(stream, wrapped);
    g_bytes_unref(wrapped);
  }

  WebKitURISchemeRequest* request_;
  std::string origin_;
  std::shared_ptr<WebviewLife> life_;
  bool answered_ = false;
};

// A page of another origin (every page: the bridge has a scheme of its own) asks before it sends
// the invocation key header; the preflight carries no call and is answered without checks.
void answer_preflight(WebKitURISchemeRequest* request, std::string_view origin) {
  static const std::string allowed_headers = "Content-Type, " + std::string(kInvokeKeyHeader);
  respond(request, 204, "No Content", {},
          {{"Access-Control-Allow-Origin", origin},
           {"Access-Control-Allow-Methods", "POST"},
           {"Access-Control-Allow-Headers", allowed_headers},
           {"Access-Control-Max-Age", "600"}},
          {});
}

// Reads a call's body to its end and hands it to `done` on the main thread; over kMaxIpcBodyBytes
// it stops reading and the call is refused. A call whose web view is destroyed meanwhile is dropped
// without being dispatched. What the stream holds already is taken at once, so a small body is
// dispatched within the request's own callback, with no wait for another turn of the main loop;
// the loop gets its turn whenever the stream has nothing ready and after every kBytesPerTurn, so a
// large body never holds it for long. The chunks are kept apart while they come and joined once at
// the end: a buffer grown as it fills would copy the body again and again.
class BodyReader {
 public:
  using Done = std::function<void(std::vector<std::uint8_t> body)>;

  // Takes `stream`, the body as the engine hands it over.
  static void start(GInputStream* stream, std::shared_ptr<PendingReply> pending, Done done) {
    read_on(
        std::unique_ptr<BodyReader>(new BodyReader(stream, std::move(pending), std::move(done))));
  }

  ~BodyReader() { g_object_unref(stream_); }
  BodyReader(const BodyReader&) = delete;
  BodyReader& operator=(const BodyReader&) = delete;

 private:
  // Chunks are not cleared before use: a read fills them, and only what it filled is kept.
  struct Chunk {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };
  // Each chunk after the first doubles, up to kLargestChunk: a large body comes in a few large
  // chunks, which the kernel can back with huge pages (first touching fresh memory a 4 KiB page at
  // a time can cost more than the copy itself).
  static constexpr std::size_t kFirstChunk = 64 * 1024;
  static constexpr std::size_t kChunk = 1024 * 1024;
  static constexpr std::size_t kLargestChunk = 16 * 1024 * 1024;
  static constexpr std::size_t kBytesPerTurn = 8 * 1024 * 1024;

  BodyReader(GInputStream* stream, std::shared_ptr<PendingReply> pending, Done done)
      : stream_(stream),
        pollable_(G_IS_POLLABLE_INPUT_STREAM(stream) &&
                  g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream))),
        pending_(std::move(pending)),
        done_(std::move(done)) {}

  // Reads what is ready now, then leaves the rest to a later turn of the loop.
  static void read_on(std::unique_ptr<BodyReader> reader) {
    for (std::size_t this_turn = 0; reader->pollable_ && this_turn < kBytesPerTurn;) {
      const std::span<std::uint8_t> space = reader->free_space();
      GError* error = nullptr;
      const gssize got = g_pollable_input_stream_read_nonblocking(
          G_POLLABLE_INPUT_STREAM(reader->stream_), space.data(), space.size(), nullptr, &error);
      if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
        g_error_free(error);
        break;
      }
      if (!reader->take(got, error)) return;
      this_turn += static_cast<std::size_t>(got);
    }
    const std::span<std::uint8_t> space = reader->free_space();
    g_input_stream_read_async(reader->stream_, space.data(), space.size(), G_PRIORITY_DEFAULT,
                              nullptr, &BodyReader::on_read, reader.get());
    reader.release();  // the read's callback owns it now
  }

  static void on_read(GObject*, GAsyncResult* result, gpointer data) {
    guard_callback([&] {
      std::unique_ptr<BodyReader> reader(static_cast<BodyReader*>(data));
      GError* error = nullptr;
      const gssize got = g_input_stream_read_finish(reader->stream_, result, &error);
      if (reader->take(got, error)) read_on(std::move(reader));
    });
  }

  // The room after what has been read, in a new chunk when the last one is full.
  std::span<std::uint8_t> free_space() {
    if (chunks_.empty() || chunks_.back().used == chunks_.back().capacity) {
      const std::size_t capacity =
          chunks_.empty() ? kFirstChunk
                          : std::clamp(2 * chunks_.back().capacity, kChunk, kLargestChunk);
      chunks_.push_back(Chunk{std::make_unique_for_overwrite<std::uint8_t[]>(capacity), capacity});
      json::prefer_huge_pages(chunks_.back().bytes.get(), capacity);
    }
    Chunk& last = chunks_.back();
    return {last.bytes.get() + last.used, last.capacity - last.used};
  }

  // Takes the outcome of one read into free_space() (`error` is taken too). Whether to read on:
  // false once the call has been answered, dispatched or dropped.
  bool take(gssize got, GError* error) {
    if (error != nullptr) {
      std::string message;
      json::append_string(message, std::string("the call was refused: its arguments could not "
                                               "be read: ") +
                                       error->message);
      g_error_free(error);
      pending_->finish(CommandReply{ReplyKind::rejection, std::move(message)});
      return false;
    }
    chunks_.back().used += static_cast<std::size_t>(got);
    size_ += static_cast<std::size_t>(got);
    if (size_ > kMaxIpcBodyBytes) {
      pending_->finish(CommandReply{ReplyKind::rejection, ipc_body_too_large()});
      return false;
    }
    if (!pending_->standing()) return false;  // the web view has gone: nobody to answer
    if (got > 0) return true;
    done_(joined());
    return false;
  }

  std::vector<std::uint8_t> joined() {
    std::vector<std::uint8_t> body;
    body.reserve(size_);
    json::prefer_huge_pages(body.data(), size_);
    for (const Chunk& chunk : chunks_) {
      body.insert(body.end(), chunk.bytes.get(), chunk.bytes.get() + chunk.used);
    }
    chunks_.clear();
    return body;
  }

  GInputStream* stream_;
  bool pollable_;
  std::shared_ptr<PendingReply> pending_;
  Done done_;
  std::vector<Chunk> chunks_;
  std::size_t size_ = 0;
};

// A call is answered only when it is a POST to ipc://localhost/ with the invocation key from a web
// view of this shell that still stands; everything else is refused before the body is touched.
// That order matters: the engine cannot hand over every body (one that holds a Blob, a File or a
// FormData with either faults inside the engine when it is asked for), and only the bridge script,
// which holds the key, sends bodies that are read, never one of those.
//
// What no check here can spare the shell: the engine copies a request's body into this process,
// on the main thread, before this handler runs, key or no key. Child frames and their workers
// never get that far (child_frame_rule.h), unless the frame's document lies on the origin that its
// web view admits; a window's top document and its workers do. Measured
// on a release build: a keyless body of 300 MiB from the top document took the resident memory
// from 152 to 752 MiB and held the main loop for about 2 s before its refusal; one of 1 GiB, to
// 2.2 GiB and 12 s. The page there holds the bridge and may send bodies that large through it.
void serve_bridge(WebKitURISchemeRequest* request, gpointer data) {
  guard_callback([&] {
    const auto& app = *static_cast<const BackendHandle*>(data);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    std::string origin = header_value(headers, "Origin");
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method != nullptr && std::string_view(method) == "OPTIONS") {
      answer_preflight(request, origin);
      return;
    }

    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    WebviewBinding* binding = view ? binding_of(view) : nullptr;
    const bool standing = binding != nullptr && binding->life->standing;
    auto pending =
        std::make_shared<PendingReply>(request, origin, binding ? binding->life : nullptr);

    const char* url = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    IpcRequest ipc{
        .method = method ? method : "",
        .url = url ? url : "",
        .path = path ? path : "",
        .invoke_key = header_value(headers, std::string(kInvokeKeyHeader).c_str()),
        .origin = std::move(origin),
        .content_type = header_value(headers, "Content-Type"),
        .body = {},
        .webview = standing ? binding->webview : nullptr,
    };
    if (auto refused = app.refuse_ipc_head(ipc)) {
      pending->finish(*refused);
      return;
    }

    auto dispatch = [app, pending, ipc = std::move(ipc)](std::vector<std::uint8_t> body) mutable {
      ipc.body = std::move(body);
      app.handle_ipc(std::move(ipc),
                     [pending](CommandReply reply) { pending->finish(std::move(reply)); });
    };
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (stream == nullptr) {
      dispatch({});
      return;
    }
    BodyReader::start(stream, std::move(pending), std::move(dispatch));
  });
}

}  // namespace

void register_schemes(WebKitWebContext* context, const BackendHandle* app) {
  const std::string page_scheme(kPageScheme);
  const std::string ipc_scheme(kIpcScheme);
  webkit_web_context_register_uri_scheme(context, page_scheme.c_str(), &serve_own_page,
                                         const_cast<BackendHandle*>(app), nullptr);
  webkit_web_context_register_uri_scheme(context, ipc_scheme.c_str(), &serve_bridge,
                                         const_cast<BackendHandle*>(app), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, ipc_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, ipc_scheme.c_str());
}

}  // namespace vorlan::webview::gtk
