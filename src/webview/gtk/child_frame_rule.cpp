#include "webview/gtk/child_frame_rule.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "webview/gtk/process_end.h"
#include "webview/gtk/webview_binding.h"
#include "webview/protocol.h"

namespace vorlan::webview::gtk {
namespace {

constexpr char kRuleKey[] = "vorlan-child-frame-rule";
constexpr char kRuleIdentifier[] = "child-frames-off-the-bridge";

// The rule of one web context: compiled once, then put into each of its web views. Main thread.
struct ChildFrameRule {
  bool settled = false;                       // compiled, or given up on
  WebKitUserContentFilter* filter = nullptr;  // null until compiled, and when that failed
  // Web views waiting to load until the rule is settled, each held by a reference.
  std::vector<std::pair<WebKitWebView*, std::string>> waiting;

  ~ChildFrameRule() {
    if (filter != nullptr) webkit_user_content_filter_unref(filter);
    for (auto& [view, uri] : waiting) g_object_unref(view);
  }
};

// One compilation on its way, in a private folder of its own.
struct Compiling {
  WebKitWebContext* context;  // held by a reference
  std::filesystem::path folder;
};

ChildFrameRule& rule_of(WebKitWebContext* context) {
  return *static_cast<ChildFrameRule*>(g_object_get_data(G_OBJECT(context), kRuleKey));
}

std::string rule_source() {
  return R"([{"trigger": {"url-filter": "^)" + std::string(kIpcScheme) +
         R"(:", "load-context": ["child-frame"]}, "action": {"type": "block"}}])";
}

void say_unfenced(const char* reason) {
  g_printerr("VORLAN: child frames are not kept off the bridge: %s\n", reason);
}

void load(const ChildFrameRule& rule, WebKitWebView* view, const std::string& uri) {
  const WebviewBinding* binding = binding_of(view);
  if (binding != nullptr && !binding->life->standing) return;
  if (rule.filter != nullptr) {
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view),
                                           rule.filter);
  }
  webkit_web_view_load_uri(view, uri.c_str());
}

void settle(ChildFrameRule& rule, WebKitUserContentFilter* filter) {
  rule.settled = true;
  rule.filter = filter;
  for (auto& [view, uri] : std::exchange(rule.waiting, {})) {
    load(rule, view, uri);
    g_object_unref(view);
  }
}

void on_compiled(GObject* store, GAsyncResult* result, gpointer data) {
  guard_callback([&] {
    const std::unique_ptr<Compiling> compiling(static_cast<Compiling*>(data));
    GError* error = nullptr;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    g_object_unref(store);
    // The engine keeps the compiled rule in memory, for web processes started later too; nothing
    // of it stays on disk.
    std::error_code ignored;
    std::filesystem::remove_all(compiling->folder, ignored);
    if (filter == nullptr) {
      say_unfenced(error->message);
      g_error_free(error);
    }
    settle(rule_of(compiling->context), filter);
    g_object_unref(compiling->context);
  });
}

}  // namespace

void fence_child_frames(WebKitWebContext* context) {
  auto* rule = new ChildFrameRule;
  g_object_set_data_full(G_OBJECT(context), kRuleKey, rule,
                         [](gpointer data) { delete static_cast<ChildFrameRule*>(data); });
  // The engine compiles a rule into a folder; a fresh one that only this user may enter leaves
  // no name for another process to plant a file or a link at.
  GError* error = nullptr;
  gchar* folder = g_dir_make_tmp("vorlan-rule-XXXXXX", &error);
  if (folder == nullptr) {
    say_unfenced(error->message);
    g_error_free(error);
    settle(*rule, nullptr);
    return;
  }
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder);
  const std::string source = rule_source();
  GBytes* bytes = g_bytes_new(source.data(), source.size());
  webkit_user_content_filter_store_save(
      store, kRuleIdentifier, bytes, nullptr, &on_compiled,
      new Compiling{WEBKIT_WEB_CONTEXT(g_object_ref(context)), folder});
  g_bytes_unref(bytes);
  g_free(folder);
}

void load_behind_child_frame_rule(WebKitWebView* view, std::string uri) {
  ChildFrameRule& rule = rule_of(webkit_web_view_get_context(view));
  if (rule.settled) {
    load(rule, view, uri);
    return;
  }
  rule.waiting.emplace_back(WEBKIT_WEB_VIEW(g_object_ref(view)), std::move(uri));
}

}  // namespace vorlan::webview::gtk
