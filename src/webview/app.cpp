/*
 * Implements the application handle on top of one shared state object. Accessors forward to that
 * state, while register_plugin and create_window change it and refuse callers off the main thread.
 * create_window gathers the plugins' page scripts, so a plugin has to be registered before the
 * window that needs it. The window table has its own lock because get_window may be called from
 * any thread.
 */
#include "webview/app.h"

#include <algorithm>

#include "url/origin.h"
#include "webview/app_state.h"
#include "webview/bridge/init_script.h"
#include "webview/paths.h"
#include "webview/protocol.h"

namespace vorlan::webview {

// These accessors return references or views into the shared state, so a caller must not keep them
// beyond the application's life.
const StateRegistry& AppHandle::states() const { return state_->states; }
const AppConfiguration& AppHandle::config() const { return state_->config; }
const AppPackageInfo& AppHandle::package_info() const { return state_->package_info; }
std::string_view AppHandle::invoke_key() const { return state_->invoke_key.text(); }
AccessAuthority& AppHandle::authority() const { return *state_->authority; }
const AssetProvider& AppHandle::asset_provider() const { return *state_->assets; }

const UserFolders& AppHandle::user_folders() const { return state_->folders; }

std::expected<std::filesystem::path, std::string> AppHandle::app_data_dir() const {
  // Qualified because the member function of the same name would otherwise hide the free function.
  return webview::app_data_dir(state_->folders, state_->config.app_identifier);
}

bool AppHandle::run_on_main_thread(std::function<void()> task) const {
  return state_->backend->post(std::move(task));
}

bool AppHandle::on_main_thread() const { return state_->is_current(); }

AppHandle Webview::app() const { return AppHandle(app_); }

std::expected<void, std::string> AppHandle::register_plugin(std::unique_ptr<Plugin> plugin) const {
  // The plugin list is read and extended here without a lock; staying on one thread is what
  // protects it.
  if (!state_->is_current()) {
    return std::unexpected(std::string("plugins can only be registered on the main thread"));
  }
  const std::string_view name = plugin->name();
  const bool taken = std::any_of(state_->plugins.begin(), state_->plugins.end(),
                                 [&](const auto& running) { return running->name() == name; });
  if (taken) {
    return std::unexpected("a plugin named \"" + std::string(name) + "\" is already registered");
  }
  // Runs before the plugin joins the list, so a failed one never becomes visible there and is
  // destroyed on return.
  if (auto started = plugin->initialize(*this); !started) return started;
  state_->plugins.push_back(std::move(plugin));
  return {};
}

namespace {

// ASCII only, tested byte by byte, so a label with accented letters is refused. The glob
// characters '*', '?', '[' and '\' are excluded too, so a label used as a pattern matches just
// itself.
bool valid_label(std::string_view label) {
  if (label.empty()) return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

std::string start_url(const WebviewUrl& url) {
  if (const auto* page = std::get_if<AppPage>(&url)) {
    // Leading slashes are dropped because one is added below: "index.html", "/index.html" and
    // "//index.html" give the same address, and an empty path gives the root page.
    std::string_view path = page->path;
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return std::string(kPageScheme) + "://" + std::string(kPageHost) + "/" + std::string(path);
  }
  return std::get<ExternalUrl>(url).url;
}

std::function<std::optional<FailedLoadAddresses>(const url::Url&)> failed_load_page(
    LoadFailedHandler handler) {
  // An empty handler stays an empty function; wrapping it would produce one that looks set and
  // throws when called.
  if (!handler) return {};
  // The handler is moved into the closure, which the window's spec then owns. Its answer is turned
  // from page choices into plain addresses on each failure, and no answer is passed on as none.
  return [handler =
              std::move(handler)](const url::Url& failed) -> std::optional<FailedLoadAddresses> {
    std::optional<FailedLoadPages> pages = handler(failed);
    if (!pages) return std::nullopt;
    return FailedLoadAddresses{start_url(pages->service_worker_kept), start_url(pages->none_kept)};
  };
}

// An opaque origin holds no URL, so no frame lies on it.
std::string serialized_frame_origin(const std::optional<url::Origin>& origin) {
  // An empty string stands for no frame origin, whether none was configured or it is opaque.
  return origin && !url::is_opaque(*origin) ? url::serialize_origin(*origin) : std::string();
}

}  // namespace

std::expected<std::shared_ptr<Window>, std::string> AppHandle::create_window(
    WindowConfig config) const {
  if (!state_->is_current()) {
    return std::unexpected(std::string("windows can only be created on the main thread"));
  }
  if (!valid_label(config.label)) {
    return std::unexpected("\"" + config.label +
                           "\" is not a window label: use letters, digits, '-', '/', ':' and '_'");
  }
  // get_window takes and releases the state lock itself, so this must not be called with that lock
  // held.
  if (get_window(config.label)) {
    return std::unexpected("a window labelled \"" + config.label + "\" already exists");
  }

  auto window = std::make_shared<Window>(config.label, state_);
  auto webview = std::make_shared<Webview>(config.label, window, state_);

  std::vector<std::string> plugin_scripts;
  for (const auto& plugin : state_->plugins) {
    if (std::string script = plugin->page_script(); !script.empty()) {
      plugin_scripts.push_back(std::move(script));
    }
  }
  // A named object lets the conditional below refer to one list or the other without copying; it
  // is static, so all calls share it.
  static const std::vector<std::string> kNoScripts;
  WindowSpec spec{
      .label = config.label,
      .title = config.title.empty() ? state_->config.product_name : config.title,
      .inner_size = config.inner_size,
      .min_inner_size = config.min_inner_size,
      .icon = config.icon ? config.icon : state_->window_icon,
      .url = start_url(config.url),
      .init_scripts = compose_init_scripts(
          state_->config.freeze_object_prototype, state_->invoke_key.text(),
          state_->global_api_scripts ? *state_->global_api_scripts : kNoScripts, plugin_scripts),
      .webview = webview,
      .navigation_handler = std::move(config.navigation_handler),
      .load_failed_page = failed_load_page(std::move(config.load_failed_handler)),
      .stopped_page = config.stopped_page ? start_url(*config.stopped_page) : std::string(),
      .bridge_frame_origin = serialized_frame_origin(config.bridge_frame_origin),
  };
  // Called with neither lock held. The window is not in the table yet, so on failure returning the
  // error is enough and the label stays free.
  auto native = state_->backend->create_window(std::move(spec));
  if (!native) return std::unexpected(std::move(native.error()));

  {
    // This lock is released before the state's lock is taken, so the two are not nested here.
    // Filling the window before it enters the table means that another thread finding it by label
    // sees its web view and native window in place.
    std::lock_guard lock(window->mutex_);
    window->webviews_.push_back(std::move(webview));
    window->native_ = std::move(*native);
  }
  std::lock_guard lock(state_->mutex);
  state_->windows.emplace(config.label, window);
  return window;
}

std::shared_ptr<Window> AppHandle::get_window(std::string_view label) const {
  std::lock_guard lock(state_->mutex);
  const auto found = state_->windows.find(label);
  // The shared pointer is copied under the lock, so the caller's window stays alive even if the
  // table drops it afterwards.
  return found == state_->windows.end() ? nullptr : found->second;
}

}  // namespace vorlan::webview
