#include "webview/gtk/child_frame_rule.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "json/writer.h"
#include "webview/gtk/process_end.h"
#include "webview/gtk/webview_binding.h"
#include "webview/protocol.h"

namespace vorlan::webview::gtk {
namespace {

constexpr char kRulesKey[] = "vorlan-child-frame-rules";
constexpr char kRuleIdentifier[] = "child-frames-off-the-bridge";

// One rule: compiled once, then put into each web view that needs it. Main thread.
struct ChildFrameRule {
  bool settled = false;                       // compiled, or given up on
  WebKitUserContentFilter* filter = nullptr;  // null until compiled, and when that failed
  // Web views waiting to load until the rule is settled, each held by a reference.
  std::vector<std::pair<WebKitWebView*, std::string>> waiting;

  ChildFrameRule() = default;
  ChildFrameRule(const ChildFrameRule&) = delete;
  ChildFrameRule& operator=(const ChildFrameRule&) = delete;
  ~ChildFrameRule() {
    if (filter != nullptr) webkit_user_content_filter_unref(filter);
    for (auto& [view, uri] : waiting) g_object_unref(view);
  }
};

// The rules of one web context, by the origin whose frames they admit ("" for none).
using ChildFrameRules = std::map<std::string, ChildFrameRule, std::less<>>;

// One compilation on its way, in a private folder of its own.
struct Compiling {
  WebKitWebContext* context;  // held by a reference
  std::string bridge_frame_origin;
  std::filesystem::path folder;
};

ChildFrameRules& rules_of(WebKitWebContext* context) {
  auto* rules = static_cast<ChildFrameRules*>(g_object_get_data(G_OBJECT(context), kRulesKey));
  if (rules == nullptr) {
    rules = new ChildFrameRules;
    g_object_set_data_full(G_OBJECT(context), kRulesKey, rules,
                           [](gpointer data) { delete static_cast<ChildFrameRules*>(data); });
  }
  return *rules;
}

// A content rule reads its URL patterns as regular expressions: a backslash before each character
// that is special there makes `text` match only itself.
std::string literal_pattern(std::string_view text) {
  constexpr std::string_view kSpecial = R"(\^$.*+?()[]{}|)";
  std::string pattern;
  for (const char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// An http(s) document's URL holds a "/" right after the origin, which keeps a longer host or port
// ("https://app.example.net", "http://127.0.0.1:80800") from passing for the origin.
std::string rule_source(std::string_view bridge_frame_origin) {
  std::string trigger =
      R"("url-filter": "^)" + std::string(kIpcScheme) + R"(:", "load-context": ["child-frame"])";
  if (!bridge_frame_origin.empty()) {
    trigger += R"(, "unless-frame-url": [)";
    json::append_string(trigger, "^" + literal_pattern(bridge_frame_origin) + "/");
    trigger += "]";
  }
  return R"([{"trigger": {)" + trigger + R"(}, "action": {"type": "block"}}])";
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
    settle(rules_of(compiling->context).at(compiling->bridge_frame_origin), filter);
    g_object_unref(compiling->context);
  });
}

void compile(WebKitWebContext* context, const std::string& bridge_frame_origin,
             ChildFrameRule& rule) {
  // The engine compiles a rule into a folder; a fresh one that only this user may enter leaves
  // no name for another process to plant a file or a link at.
  GError* error = nullptr;
  gchar* folder = g_dir_make_tmp("vorlan-rule-XXXXXX", &error);
  if (folder == nullptr) {
    say_unfenced(error->message);
    g_error_free(error);
    settle(rule, nullptr);
    return;
  }
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder);
  const std::string source = rule_source(bridge_frame_origin);
  GBytes* bytes = g_bytes_new(source.data(), source.size());
  webkit_user_content_filter_store_save(
      store, kRuleIdentifier, bytes, nullptr, &on_compiled,
      new Compiling{WEBKIT_WEB_CONTEXT(g_object_ref(context)), bridge_frame_origin, folder});
  g_bytes_unref(bytes);
  g_free(folder);
}

}  // namespace

void load_behind_child_frame_rule(WebKitWebView* view, std::string uri,
                                  const std::string& bridge_frame_origin) {
  WebKitWebContext* context = webkit_web_view_get_context(view);
  auto [entry, fresh] = rules_of(context).try_emplace(bridge_frame_origin);
  ChildFrameRule& rule = entry->second;
  if (rule.settled) {
    load(rule, view, uri);
    return;
  }
  rule.waiting.emplace_back(WEBKIT_WEB_VIEW(g_object_ref(view)), std::move(uri));
  if (fresh) compile(context, bridge_frame_origin, rule);
}

}  // namespace vorlan::webview::gtk
