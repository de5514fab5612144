/*
 * Ties a WebviewBinding to its WebKitWebView as keyed GObject data: one key both stores and finds
 * it, and GObject calls the deleter when the view is finalized or the key is set again.
 */
#include "webview/gtk/webview_binding.h"

namespace vorlan::webview::gtk {
namespace {

constexpr char kBindingKey[] = "vorlan-webview-binding";

void delete_binding(gpointer binding) { delete static_cast<WebviewBinding*>(binding); }

}  // namespace

void bind_webview(WebKitWebView* view, WebviewBinding* binding) {
  g_object_set_data_full(G_OBJECT(view), kBindingKey, binding, &delete_binding);
}

WebviewBinding* binding_of(WebKitWebView* view) {
  return static_cast<WebviewBinding*>(g_object_get_data(G_OBJECT(view), kBindingKey));
}

}  // namespace vorlan::webview::gtk
