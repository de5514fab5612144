/*
 * Fetches the service-worker records of a view's website data and matches their names against one
 * host. ask_service_worker_kept packs the view, the host and the callback into a heap Asking,
 * which on_fetched takes back, so the view is released once the callback has returned. The
 * matching is kept apart in names_site_of, which touches no engine object.
 */
#include "webview/gtk/service_worker_kept.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "webview/gtk/process_end.h"

namespace vorlan::webview::gtk {
namespace {

struct Asking {
  WebKitWebView* view;  // held by a reference, until `done` has been called
  std::optional<url::Host> host;
  std::function<void(bool kept)> done;

  ~Asking() { g_object_unref(view); }
};

// A domain's site is named after the domain itself or one of its parents.
bool names_domain(std::string_view name, std::string_view domain) {
  if (name.empty() || !domain.ends_with(name)) return false;
  // A shared ending is not enough, a dot must come before it: "example.com" in "app.example.com"
  // has '.' at index 15 - 11 - 1 = 3, while "ample.com" in "example.com" has 'x' at index 1.
  return domain.size() == name.size() || domain[domain.size() - name.size() - 1] == '.';
}

void on_fetched(GObject* manager, GAsyncResult* result, gpointer data) {
  guard_callback([&] {
    const std::unique_ptr<Asking> asking(static_cast<Asking*>(data));
    GError* error = nullptr;
    GList* records = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager),
                                                              result, &error);
    // Stays true when the fetch fails or the address has no host.
    bool kept = true;  // unknown
    if (error != nullptr) {
      g_error_free(error);
    } else if (asking->host) {
      std::vector<std::string> names;
      for (GList* record = records; record != nullptr; record = record->next) {
        const char* name =
            webkit_website_data_get_name(static_cast<WebKitWebsiteData*>(record->data));
        if (name != nullptr) names.emplace_back(name);
      }
      kept = names_site_of(names, *asking->host);
    }
    // The names were copied out above, so the records can go before `done` runs. The list is null
    // after an error or when there are no records, which this call accepts.
    g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
    asking->done(kept);
  });
}

}  // namespace

bool names_site_of(const std::vector<std::string>& names, const url::Host& host) {
  if (std::holds_alternative<url::Ipv6Address>(host)) return true;
  if (const auto* domain = std::get_if<url::Domain>(&host)) {
    return std::ranges::any_of(
        names, [&](const std::string& name) { return names_domain(name, domain->name); });
  }
  if (std::holds_alternative<url::Ipv4Address>(host)) {
    // An address has no parent domains, so a record must carry its whole serialized form.
    return std::ranges::find(names, url::serialize_host(host)) != names.end();
  }
  return false;
}

void ask_service_worker_kept(WebKitWebView* view, const url::Url& address,
                             std::function<void(bool kept)> done) {
  webkit_website_data_manager_fetch(
      webkit_web_view_get_website_data_manager(view),
      WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS, nullptr, &on_fetched,
      new Asking{WEBKIT_WEB_VIEW(g_object_ref(view)), address.host, std::move(done)});
}

}  // namespace vorlan::webview::gtk
