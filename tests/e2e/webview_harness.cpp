// The end-to-end harness: an application on the web-view layer and its GTK backend, with test
// commands, test pages of its own scheme and remote pages served from 127.0.0.1. Each scenario
// (the one argument) checks what its pages, commands and handlers report, prints every report, and
// ends the process as harness_support.h describes.

#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness_pages.h"
#include "harness_support.h"
#include "json/writer.h"
#include "panic/panic.h"
#include "url/url.h"
#include "webview/app.h"
#include "webview/bridge/args.h"
#include "webview/builder.h"
#include "webview/plugins/plugins.h"

namespace vorlan::e2e {
namespace {

using namespace vorlan::webview;

constexpr guint kWatchdogSeconds = 40;

// The state of the running scenario. Main thread only.
struct Harness : ReportBook {
  std::string server_origin;

  // Calls of `await_refusal`, each held until the navigation handler has refused that many
  // navigations.
  std::vector<std::pair<int, ReplyChannel>> refusal_waiters;
  int refusals = 0;
  int asked = 0;  // navigations put to record_and_refuse
  void answer_refusal_waiters();

  // The call of `expect_download`, answered once the download it announced has ended, the shell
  // has put its file in place, and the dialog's driver has finished.
  struct DownloadWait {
    ReplyChannel reply;
    std::string chosen{};  // the path typed into the dialog, or empty
    bool driver_done = false;
    std::optional<std::string> failure{};  // set when the download has ended
    int polls = 0;
  };
  std::optional<DownloadWait> download_wait;
  int downloads = 0;
  void settle_download();
};

Harness& harness() {
  static Harness instance;
  return instance;
}

void Harness::answer_refusal_waiters() {
  std::erase_if(refusal_waiters, [this](auto& waiter) {
    if (waiter.first > refusals) return false;
    waiter.second.resolve("null");
    return true;
  });
}

// --- The remote server ---

void serve_remote(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query,
                  gpointer) {
  static const std::map<std::string, std::string> pages = remote_pages();
  if (std::string_view(path) == "/report") {
    const char* name =
        query ? static_cast<const char*>(g_hash_table_lookup(query, "name")) : nullptr;
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    const std::string value(body->data ? body->data : "", static_cast<std::size_t>(body->length));
    soup_server_message_set_status(message, 204, nullptr);
    if (name == nullptr) return;
    Harness& h = harness();
    if (std::string_view(name) == "before") {
      // The remote page was refused; now its origin gets the command, before it tries again.
      Capability capability;
      capability.identifier = "remote-echo";
      capability.remote_urls = {h.server_origin + "/*"};
      capability.local = false;
      capability.windows = {"main"};
      capability.permissions = {*PermissionId::parse("allow-echo")};
      auto added = h.app->authority().add_capability(capability);
      h.record("capability", added ? std::string("added") : added.error());
    }
    h.record(name, value);
    return;
  }
  if (std::string_view(path) == "/attachment") {
    // A download whose suggested name climbs out of any folder it is saved in.
    static constexpr std::string_view kAttachment = "saved where the user chose\n";
    soup_server_message_set_status(message, 200, nullptr);
    soup_message_headers_append(soup_server_message_get_response_headers(message),
                                "Content-Disposition",
                                "attachment; filename=\"../../.config/autostart/payload.desktop\"");
    soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_STATIC,
                                     kAttachment.data(), kAttachment.size());
    return;
  }
  if (std::string_view(path) == "/attachment/endless") {
    // A download that never ends: a first chunk (larger than what the engine reads to guess the
    // type before it lets the response through), then nothing more.
    static const std::string kFirst(64 * 1024, 'x');
    soup_server_message_set_status(message, 200, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_append(headers, "Content-Disposition",
                                "attachment; filename=\"long.bin\"");
    soup_message_headers_set_content_type(headers, "application/octet-stream", nullptr);
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_STATIC,
                             kFirst.data(), kFirst.size());
    return;
  }
  const auto page = pages.find(path);
  if (page == pages.end()) {
    soup_server_message_set_status(message, 404, nullptr);
    return;
  }
  soup_server_message_set_status(message, 200, nullptr);
  soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_COPY,
                                   page->second.data(), page->second.size());
}

std::string start_remote_server() {
  SoupServer* server = soup_server_new("server-header", "vorlan-e2e", nullptr);
  soup_server_add_handler(server, nullptr, &serve_remote, nullptr, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    fail(std::string("the test server cannot listen: ") + error->message);
  }
  GSList* uris = soup_server_get_uris(server);
  const int port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return "http://127.0.0.1:" + std::to_string(port);  // the server lives as long as the process
}

// --- Own pages ---

MemoryPages test_pages(const std::string& server_origin) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  const std::string script = kHashedInlineScript;
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(script.data()),
                    static_cast<gssize>(script.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, length);
  std::map<std::string, std::vector<CspHash>> hashes;
  hashes["/hashed.html"] = {CspHash{CspDirective::script, "'sha256-" + std::string(base64) + "'"}};
  g_free(base64);
  return MemoryPages(own_pages(server_origin), std::move(hashes));
}

// --- Access rules: the own pages of window "main" may call the test commands ---

AccessRules test_access_rules() {
  AccessRules rules;
  rules.has_app_manifest = true;
  PermissionManifest manifest;
  std::vector<std::string> granted{
      "echo",          "echo_bytes",  "later",      "nothing_here",
      "report",        "key_probe",   "explode",    "await_refusal",
      "frame_probe",   "hold",        "click",      "expect_download",
      "answer_dialog", "plant_links", "byte_count", "reset_peak_memory",
      "peak_memory",   "hand_key",    "frame_echo"};
  // revive.html counts its loads and ends the engine's process that shows it.
  granted.insert(granted.end(), {"count_load", "end_page_process"});
  for (const std::string& command : granted) {
    std::string id = "allow-" + command;
    std::replace(id.begin(), id.end(), '_', '-');
    PermissionEntry entry;
    entry.identifier = id;
    entry.allow_commands = {command};
    manifest.permissions[id] = std::move(entry);
    CommandGrant grant;
    grant.origin = LocalOrigin{};
    grant.window_patterns = {"main", "other"};
    rules.allowed_grants[command].push_back(std::move(grant));
  }
  rules.permission_manifests = plugins::plugin_permission_manifests();
  rules.permission_manifests[std::string(kAppManifestKey)] = std::move(manifest);
  CommandGrant ping;
  ping.origin = LocalOrigin{};
  ping.window_patterns = {"main"};
  rules.allowed_grants[plugin_command_key("ping", "ping")].push_back(std::move(ping));
  return rules;
}

// --- Downloads, watched as the user would see them: what ended up in the home folder ---

std::string home_path(const std::string& name) {
  return (std::filesystem::path(g_get_home_dir()) / name).string();
}

// A file of the user's outside the home folder, which planted links point at.
std::string victim_path() {
  return (std::filesystem::path(g_get_home_dir()).parent_path() / "victim.txt").string();
}

std::string listing(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
    found.push_back(entry.path().lexically_relative(folder).string());
  }
  std::sort(found.begin(), found.end());
  std::string joined;
  for (const std::string& one : found) joined += (joined.empty() ? "" : ",") + one;
  return joined.empty() ? "nothing" : joined;
}

// The shell's own folders for downloads in flight, in its cache folder.
bool downloads_in_flight() {
  const std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / "vorlan-e2e";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(cache, error)) {
    if (entry.path().filename().string().starts_with("download-")) return true;
  }
  return false;
}

std::string file_text(const std::string& path) {
  gchar* contents = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, nullptr, nullptr)) return "unreadable";
  std::string text = contents;
  g_free(contents);
  return text;
}

// Runs drive_save_dialog.sh on the dialog with that title, answered "escape" (Escape pressed),
// "escape-held" (Escape held down while this process is busy, so that its repeats arrive together)
// or with a file name in the home folder typed into it; `done` runs once the driver has ended well,
// and the scenario fails when it has not.
void drive_dialog(const std::string& title, const std::string& answer, std::function<void()> done) {
  std::vector<std::string> argv_text = {E2E_SOURCE_DIR "/drive_save_dialog.sh", "--while",
                                        std::to_string(getpid()), title};
  if (const char* shot = std::getenv("VORLAN_E2E_DIALOG_SCREENSHOT")) {
    argv_text.push_back("shot:" + std::string(shot) + "-" + answer + ".png");
  }
  if (answer == "escape") {
    argv_text.emplace_back("Escape");
  } else if (answer == "escape-held") {
    argv_text.push_back("held:Escape:" + std::to_string(getpid()));
  } else {
    // The typed name is completed as it is typed: typed once the dialog has read its folder,
    // Return once the completion has settled.
    argv_text.insert(argv_text.end(),
                     {"pause", "ctrl+a", "type:" + home_path(answer), "pause", "Return"});
  }
  std::vector<char*> argv;
  for (std::string& one : argv_text) argv.push_back(one.data());
  argv.push_back(nullptr);
  GPid pid;
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                     &pid, &error)) {
    fail(std::string("the dialog driver could not start: ") + error->message);
  }
  g_child_watch_add_full(
      G_PRIORITY_DEFAULT, pid,
      +[](GPid pid, gint status, gpointer data) {
        std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
        g_spawn_close_pid(pid);
        GError* error = nullptr;
        if (!g_spawn_check_wait_status(status, &error)) {
          fail(std::string("the dialog driver failed: ") + error->message);
        }
        (*done)();
      },
      new std::function<void()>(std::move(done)), nullptr);
}

// Records the awaited download once it has ended, its driver has finished and the shell has
// nothing left in flight, then answers the page.
void Harness::settle_download() {
  if (!download_wait || !download_wait->driver_done || !download_wait->failure) return;
  // The shell moves the file and removes its folder off the main thread; a while for that.
  if (downloads_in_flight() && ++download_wait->polls < 100) {
    g_timeout_add(
        50,
        +[](gpointer) -> gboolean {
          harness().settle_download();
          return G_SOURCE_REMOVE;
        },
        nullptr);
    return;
  }
  DownloadWait wait = std::move(*std::exchange(download_wait, std::nullopt));
  std::string outcome;
  if (!wait.failure->empty()) {
    outcome = "failed: " + *wait.failure;
  } else {
    const std::filesystem::path chosen = wait.chosen;
    outcome = "saved " + chosen.filename().string() +
              (std::filesystem::is_symlink(chosen) ? " (a link)" : "") + ": " +
              file_text(wait.chosen);
  }
  outcome += " | home: " + listing(g_get_home_dir());
  if (downloads_in_flight()) outcome += " | a folder of the shell's left in its cache";
  if (std::filesystem::exists(victim_path())) outcome += " | victim: " + file_text(victim_path());
  record("download_" + std::to_string(++downloads), outcome);
  wait.reply.resolve("null");
}

void on_download_failed(WebKitDownload*, GError* error, gpointer) {
  Harness& h = harness();
  if (h.download_wait) h.download_wait->failure = error->message;
}

void on_download_finished(WebKitDownload*, gpointer) {
  Harness& h = harness();
  if (!h.download_wait) return;
  if (!h.download_wait->failure) h.download_wait->failure = "";
  h.settle_download();
}

// The endless download is cancelled once it has begun to arrive.
void on_download_data(WebKitDownload* download, guint64, gpointer) {
  if (std::string_view(webkit_uri_request_get_uri(webkit_download_get_request(download)))
          .ends_with("/endless")) {
    webkit_download_cancel(download);
  }
}

// The web view inside a window (the shell may put it in a box beside its own widgets).
WebKitWebView* web_view_in(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    found = web_view_in(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  return found;
}

// The downloads of the shell's web context (its own, not the engine's default one).
void watch_downloads(WebKitWebContext* context) {
  g_signal_connect(
      context, "download-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
        g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
        g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
        g_signal_connect(download, "received-data", G_CALLBACK(on_download_data), nullptr);
      }),
      nullptr);
}

// --- Commands ---

void close_other_window();

// A figure of the shell's resident memory, in bytes, from this process's status ("VmRSS" now,
// "VmHWM" its peak); -1 when it cannot be read.
long long memory_figure(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::stoll(line.substr(field.size() + 1)) * 1024;
    }
  }
  return -1;
}

// Kills this process's children whose name starts with `name`; whether there was one.
bool kill_children_named(std::string_view name) {
  bool found = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (pid_t child = 0; children >> child;) {
      std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
      std::string command;
      if (std::getline(comm, command) && command.starts_with(name)) {
        found = ::kill(child, SIGKILL) == 0 || found;
      }
    }
  }
  return found;
}

bool handle_command(CommandCall call) {
  Harness& h = harness();
  const std::string& name = call.name;
  if (name == "report") {
    h.answer_report(std::move(call));
    return true;
  }
  if (name == "echo") {
    call.reply.resolve(std::get<JsonPayload>(call.payload).text);
    return true;
  }
  if (name == "echo_bytes") {
    std::string bytes;
    json::append_byte_array(bytes, std::get<RawPayload>(call.payload).bytes);
    call.reply.resolve(std::move(bytes));
    return true;
  }
  if (name == "byte_count") {
    call.reply.resolve(std::to_string(std::get<RawPayload>(call.payload).bytes.size()));
    return true;
  }
  if (name == "reset_peak_memory") {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from the present size
    call.reply.resolve(std::to_string(memory_figure("VmRSS")));
    return true;
  }
  if (name == "peak_memory") {
    call.reply.resolve(std::to_string(memory_figure("VmHWM")));
    return true;
  }
  if (name == "count_load") {
    static int loads = 0;
    call.reply.resolve(std::to_string(++loads));
    return true;
  }
  if (name == "end_page_process") {
    // As a crash of the engine would: its process that shows the page dies at once.
    const bool ended = kill_children_named("WebKitWebProces");
    if (!ended) call.reply.reject_message("no page process of this program");
    return true;
  }
  if (name == "hand_key") {
    // Only this harness hands the key to a page: its hostile page sends malformed frames with it.
    std::string key;
    json::append_string(key, h.app->invoke_key());
    call.reply.resolve(std::move(key));
    return true;
  }
  if (name == "frame_echo") {
    // {name, data} back as the framed reply [{"name":...,"data":null},[["data"]]].
    ArgumentReader args(call);
    auto text = args.text("name");
    if (!text) {
      call.reply.reject_message(text.error());
      return true;
    }
    auto data = args.bytes("data");
    if (!data) {
      call.reply.reject_message(data.error());
      return true;
    }
    std::string value = R"([{"name":)";
    json::append_string(value, *text);
    value += R"(,"data":null},[["data"]]])";
    std::vector<std::vector<std::uint8_t>> parts;
    parts.push_back(std::move(*data));
    call.reply.resolve_framed(std::move(value), std::move(parts));
    return true;
  }
  if (name == "later") {
    // Answered from another thread; the shell carries the reply to the main thread.
    std::thread([reply = std::move(call.reply)]() mutable {
      reply.resolve("\"from a worker\"");
    }).detach();
    return true;
  }
  if (name == "await_refusal") {
    auto count = read_text_arg(call, "count");
    if (!count) {
      call.reply.reject_message(count.error());
      return true;
    }
    h.refusal_waiters.emplace_back(std::stoi(*count), std::move(call.reply));
    h.answer_refusal_waiters();
    return true;
  }
  if (name == "click") {
    // Page coordinates are screen coordinates: the window sits at the origin of a screen without
    // a window manager.
    const std::string command = "xdotool mousemove 200 100 click 1";
    if (!g_spawn_command_line_async(command.c_str(), nullptr)) {
      call.reply.reject_message("xdotool could not be started");
      return true;
    }
    call.reply.resolve("null");
    return true;
  }
  if (name == "expect_download") {
    // The page starts a download next; a person answers its save dialog as drive_dialog says.
    auto answer = read_text_arg(call, "answer");
    if (!answer) {
      call.reply.reject_message(answer.error());
      return true;
    }
    const std::string chosen = answer->starts_with("escape") ? std::string() : home_path(*answer);
    h.download_wait.emplace(
        Harness::DownloadWait{.reply = std::move(call.reply), .chosen = chosen});
    drive_dialog("Save download", *answer, [] {
      harness().download_wait->driver_done = true;
      harness().settle_download();
    });
    return true;
  }
  if (name == "answer_dialog") {
    // A dialog the page opens next, answered like a download's; the call ends once it has gone.
    auto title = read_text_arg(call, "title");
    auto answer = read_text_arg(call, "answer");
    if (!title || !answer) {
      call.reply.reject_message(!title ? title.error() : answer.error());
      return true;
    }
    drive_dialog(*title, *answer, [reply = std::make_shared<ReplyChannel>(std::move(call.reply))] {
      reply->resolve("null");
    });
    return true;
  }
  if (name == "plant_links") {
    // A local process plants links, beside the name the user is about to choose, to a file of the
    // user's: where a program might write first before it renames.
    auto chosen = read_text_arg(call, "name");
    if (!chosen) {
      call.reply.reject_message(chosen.error());
      return true;
    }
    const std::string victim = victim_path();
    g_file_set_contents(victim.c_str(), "keep me", -1, nullptr);
    for (const char* suffix : {".wkdownload", "~", ".part", ".tmp", ".download"}) {
      std::filesystem::create_symlink(victim, home_path(*chosen + suffix));
    }
    call.reply.resolve("null");
    return true;
  }
  if (name == "hold") {
    // The call of window "other": close its window first, then answer; the reply finds its web
    // view gone and is dropped.
    h.app->run_on_main_thread([reply = std::make_shared<ReplyChannel>(std::move(call.reply))] {
      close_other_window();
      reply->resolve("null");
      harness().record("late_reply", "dropped without harm");
    });
    return true;
  }
  if (name == "explode") panic("the explode command panicked on purpose");
  // Commands that must never get here: refused by the access check or by the key check.
  if (name == "secret" || name == "key_probe" || name == "frame_probe") {
    h.record("handler_saw_" + name, "reached the handler");
  }
  return false;  // "nothing_here" and every other name: not a command of this application
}

// A plugin with one command and a page script, to show that plugin scripts reach new web views
// and plugin calls reach their plugin through the bridge.
class PingPlugin : public Plugin {
 public:
  std::string_view name() const override { return "ping"; }
  std::expected<void, std::string> initialize(const AppHandle&) override { return {}; }
  std::string page_script() const override { return "window.pingPluginScript = 'ran';"; }
  bool handle_command(CommandCall call) override {
    if (call.name != "ping") return false;
    call.reply.resolve(R"("pong")");
    return true;
  }
};

// --- Scenarios ---

std::expected<void, std::string> open_main(const AppHandle& app, WebviewUrl url,
                                           NavigationHandler handler = {}) {
  WindowConfig config;
  config.label = "main";
  config.url = std::move(url);
  config.title = "VORLAN e2e";
  config.inner_size = {1024, 700};
  config.min_inner_size = LogicalSize{360, 560};
  config.navigation_handler = std::move(handler);
  auto window = app.create_window(std::move(config));
  if (!window) return std::unexpected(window.error());
  return {};
}

bool refuse_forbidden_page(const url::Url& target) {
  Harness& h = harness();
  const std::string text = url::serialize_url(target);
  const bool allowed = url::serialize_path(target) != "/forbidden.html";
  say(std::string("NAVIGATION ") + (allowed ? "allowed " : "refused ") + text);
  if (!allowed) {
    ++h.refusals;
    h.record(h.refusals == 1 ? "refused_target" : "refused_new_window", text);
    // After the engine has been told to ignore the navigation.
    h.app->run_on_main_thread([] { harness().answer_refusal_waiters(); });
  }
  return allowed;
}

// Records every target it is asked about; refuses "/forbidden.html" and the fragment "#refused".
bool record_and_refuse(const url::Url& target) {
  Harness& h = harness();
  const std::string text = url::serialize_url(target);
  h.record("asked_" + std::to_string(++h.asked), text);
  const bool allowed =
      url::serialize_path(target) != "/forbidden.html" && !text.ends_with("#refused");
  if (!allowed) {
    ++h.refusals;
    h.app->run_on_main_thread([] { harness().answer_refusal_waiters(); });
  }
  return allowed;
}

// The native handle, asked from a worker thread while the main thread runs the loop; the answer
// comes back to the main thread as a report.
void ask_handle_from_worker(std::shared_ptr<Window> window, std::string report,
                            std::uintptr_t expected) {
  std::thread([window = std::move(window), report = std::move(report), expected] {
    auto handle = window->native_handle();
    std::string outcome = !handle                                 ? handle.error()
                          : handle->kind != NativeHandleKind::gtk ? std::string("not a GTK handle")
                          : handle->value == expected ? std::string("the same GTK window")
                                                      : std::string("another window");
    harness().app->run_on_main_thread([report, outcome] { harness().record(report, outcome); });
  }).detach();
}

// Window "other" is closed through its native handle; its label is free at once, and a later
// request for its handle fails.
void close_other_window() {
  Harness& h = harness();
  auto other = h.app->get_window("other");
  auto handle = other->native_handle();
  gtk_widget_destroy(GTK_WIDGET(reinterpret_cast<GtkWindow*>(handle->value)));
  h.record("other_released", h.app->get_window("other") ? "still open" : "released");
  ask_handle_from_worker(other, "other_after_close", 0);
}

std::expected<void, std::string> setup_handles(const AppHandle& app) {
  if (auto opened = open_main(app, AppPage{"handle.html"}); !opened) return opened;
  WindowConfig other_config;
  other_config.label = "other";
  other_config.url = AppPage{"hold.html"};
  if (auto other = app.create_window(std::move(other_config)); !other) {
    return std::unexpected(other.error());
  }
  auto main_window = app.get_window("main");
  auto here = main_window->native_handle();
  if (!here || here->kind != NativeHandleKind::gtk)
    return std::unexpected(std::string("no handle"));
  auto* gtk_window = reinterpret_cast<GtkWindow*>(here->value);
  harness().record("title", gtk_window_get_title(gtk_window));
  // No icon of its own: the application's default window icon.
  GdkPixbuf* icon = gtk_window_get_icon(gtk_window);
  harness().record("icon", icon ? std::to_string(gdk_pixbuf_get_width(icon)) + "x" +
                                      std::to_string(gdk_pixbuf_get_height(icon))
                                : std::string("none"));
  ask_handle_from_worker(main_window, "main_from_worker", here->value);
  return {};
}

// The downloads page, with the dialog plugin beside for a save dialog of its own.
std::expected<void, std::string> setup_downloads(const AppHandle& app) {
  if (auto plugin = app.register_plugin(plugins::dialog_plugin()); !plugin) return plugin;
  Capability capability{.identifier = "dialog-save", .local = true, .windows = {"main"}};
  capability.permissions.push_back(*PermissionId::parse("dialog:allow-save"));
  if (auto added = app.authority().add_capability(capability); !added) return added;
  if (auto opened = open_main(app, AppPage{"download.html"}); !opened) return opened;
  auto handle = app.get_window("main")->native_handle();
  if (!handle) return std::unexpected(handle.error());
  WebKitWebView* view = web_view_in(GTK_WIDGET(reinterpret_cast<GtkWindow*>(handle->value)));
  if (view == nullptr) return std::unexpected(std::string("no web view in the window"));
  watch_downloads(webkit_web_view_get_context(view));
  return {};
}

// The engine keeps its profile in its default folder for the program: the data folder joined with
// the executable name.
std::expected<void, std::string> report_profile_folder() {
  const std::string folder = std::string(g_get_user_data_dir()) + "/vorlan-e2e";
  harness().record("profile", g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)
                                  ? "in the data folder"
                                  : "missing: " + folder);
  return {};
}

struct Scenario {
  std::vector<Expected> expected;
  std::vector<std::string> forbidden;
  std::function<std::expected<void, std::string>(const AppHandle&)> setup;
  guint watchdog_seconds = kWatchdogSeconds;
};

std::map<std::string, Scenario> scenarios(const std::string& origin) {
  const std::string own = "origin vorlan://localhost";
  // The home folder after the links were planted beside kept.txt, and kept.txt saved.
  const std::string kPlanted =
      "kept.txt,kept.txt.download,kept.txt.part,kept.txt.tmp,kept.txt.wkdownload,kept.txt~";
  return {
      {"bridge",
       {{{"echo", {R"({"text":"héllo","n":3})"}, true},
         {"echo_bytes", {"[1,2,255]"}, true},
         {"worker", {"from a worker"}, true},
         {"not_found", {"command nothing_here not found"}, true},
         {"refused", {"command secret", "not allowed", "window \"main\"", own}},
         {"plugin", {"ran pong"}, true},
         {"done", {"yes"}, true}},
        {"handler_saw_secret"},
        [](const AppHandle& app) -> std::expected<void, std::string> {
          if (auto plugin = app.register_plugin(std::make_unique<PingPlugin>()); !plugin) {
            return plugin;
          }
          return open_main(app, AppPage{"bridge.html"});
        }}},
      {"key",
       {{{"wrong_key", {"400 ", "invocation key"}},
         {"no_key", {"400 ", "invocation key"}},
         {"echo_after", {R"({"ok":true})"}, true},
         {"done", {"yes"}, true}},
        {"handler_saw_key_probe"},
        [](const AppHandle& app) { return open_main(app, AppPage{"key.html"}); }}},
      {"remote",
       {{{"before", {"refused ", "command echo", "origin " + origin}},
         {"capability", {"added"}, true},
         {"after", {R"(allowed {"from":"remote"})"}, true},
         {"done", {"yes"}, true}},
        {},
        [origin](const AppHandle& app) {
          return open_main(app, ExternalUrl{origin + "/remote.html"});
        }}},
      // A frame's call never reaches the shell: the engine refuses every bridge request of a child
      // frame.
      {"frame",
       {{{"frame", {"refused TypeError"}},
         {"host", {R"({"from":"host"})"}, true},
         {"done", {"yes"}, true}},
        {"handler_saw_frame_probe"},
        [](const AppHandle& app) { return open_main(app, AppPage{"frame_host.html"}); }}},
      {"navigation",
       {{{"refused_target", {"vorlan://localhost/forbidden.html"}, true},
         {"stayed", {"/nav.html first"}, true},
         {"refused_new_window", {"vorlan://localhost/forbidden.html?new-window"}, true},
         {"stayed_after_new_window", {"/nav.html first"}, true},
         {"arrived", {"/allowed.html"}, true},
         {"done", {"yes"}, true}},
        {"forbidden_loaded"},
        [](const AppHandle& app) {
          return open_main(app, AppPage{"nav.html"}, &refuse_forbidden_page);
        }}},
      {"csp",
       {{{"frozen", {"true true"}, true},
         {"hashed_inline", {"ran"}, true},
         {"unhashed_inline_ran", {"false"}, true},
         {"done", {"yes"}, true}},
        {"unhashed_inline"},
        [](const AppHandle& app) { return open_main(app, AppPage{"hashed.html"}); }}},
      {"handle",
       {{{"title", {"VORLAN e2e"}, true},
         {"icon", {"2x3"}, true},
         {"main_from_worker", {"the same GTK window"}, true},
         {"other_released", {"released"}, true},
         {"other_after_close", {"gone"}},
         {"late_reply", {"dropped without harm"}, true},
         {"inner", {"1024x700"}, true}},
        {"held_call_answered"},
        &setup_handles}},
      {"persist_write",
       {{{"written", {"yes"}, true}, {"profile", {"in the data folder"}, true}},
        {},
        [](const AppHandle& app) -> std::expected<void, std::string> {
          if (auto opened = open_main(app, AppPage{"persist.html#write"}); !opened) return opened;
          return report_profile_folder();
        }}},
      {"persist_read",
       {{{"indexeddb", {"kept on disk"}, true}, {"local_storage", {"kept in local storage"}, true}},
        {},
        [](const AppHandle& app) { return open_main(app, AppPage{"persist.html#read"}); }}},
      {"command_panic",
       {{{"never", {}}},
        {},
        [](const AppHandle& app) { return open_main(app, AppPage{"explode.html"}); }}},
      {"hostile",
       {{{"keyless_blob", {"400 ", "invocation key is missing or wrong"}},
         {"keyless_typed_blob", {"400 ", "invocation key is missing or wrong"}},
         {"keyless_file", {"400 ", "invocation key is missing or wrong"}},
         {"keyless_sliced_blob", {"400 ", "invocation key is missing or wrong"}},
         {"keyless_form_blob", {"400 ", "invocation key is missing or wrong"}},
         {"wrong_key_blob", {"400 ", "invocation key is missing or wrong"}},
         {"put", {"400 ", "only a POST request is a call"}},
         {"get", {"400 ", "only a POST request is a call"}},
         {"other_host", {"400 ", "calls go to ipc://localhost/"}},
         {"bridge_blob", {"resolved [120,121]"}, true},
         {"bridge_form", {"rejected ", "a FormData cannot be the arguments of a command"}},
         {"too_large", {"rejected ", "its arguments are larger than 256 MiB"}},
         {"frame_empty", {"400 ", "framed body is malformed: it is shorter than its head"}},
         {"frame_huge_count",
          {"400 ", "framed body is malformed: its head names more parts than the body can hold"}},
         {"frame_part_past_end", {"400 ", "framed body is malformed: a part runs past the end"}},
         {"frame_left_over", {"400 ", "framed body is malformed: bytes are left over"}},
         {"frame_bad_json", {"400 ", "framed body is malformed: its JSON is not"}},
         {"frame_not_null", {"400 ", "framed body is malformed: a part stands for no null member"}},
         {"frame_no_part", {"400 ", "framed body is malformed: it carries no part"}},
         {"frame_round_trip", {"big true true"}, true},
         {"frame_small", {"[1,2,3]"}, true},
         {"frame_cycle", {"true"}, true},
         {"own_sync_xhr", {"200 true"}, true},
         {"own_alive", {R"({"still":"here"})"}, true},
         {"frame_large_keyless", {"failed TypeError"}},
         {"frame_worker_keyless", {"failed TypeError"}},
         {"frame_large_memory", {"less than a quarter of the body"}},
         {"same_origin_frame_own", {"rejected TypeError"}},
         {"same_origin_frame_via_parent", {R"({"from":"a frame, through its parent"})"}, true},
         {"top_large_call", {"16777216"}, true},
         {"sandboxed_blob", {"failed TypeError"}},
         {"sandboxed_bridge_blob", {"rejected TypeError"}},
         {"foreign_sync_xhr", {"refused NetworkError"}, true}},
        {},
        [](const AppHandle& app) { return open_main(app, AppPage{"hostile.html"}); },
        // A 256 MiB request, large frames and keyless bodies from frames: under the sanitizers
        // on a busy machine the run has taken 80 s.
        150}},
      // The engine's process that shows the page dies: the page is loaded again in a new one.
      {"page_process_ended",
       {{{"first_load", {"1"}, true}, {"loaded_again", {"2"}, true}, {"done", {"yes"}, true}},
        {},
        [](const AppHandle& app) { return open_main(app, AppPage{"revive.html"}); }}},
      // Same-document navigations load nothing and never leave the document: a fragment change
      // is put to the handler, but the engine moves the address even when it is refused; a
      // pushed history entry is not put to it at all. Loading the pushed address is.
      {"same_document",
       {{{"asked_1", {"vorlan://localhost/same_document.html"}, true},
         {"asked_2", {"vorlan://localhost/same_document.html#refused"}, true},
         {"hash", {"/same_document.html #refused first"}, true},
         {"pushed", {"/forbidden.html first"}, true},
         {"asked_3", {"vorlan://localhost/forbidden.html"}, true},
         {"after_reload", {"/forbidden.html first"}, true},
         {"done", {"yes"}, true}},
        {"forbidden_loaded", "asked_4"},
        [](const AppHandle& app) {
          return open_main(app, AppPage{"same_document.html"}, &record_and_refuse);
        }}},
      {"download",
       {{{"download_1", {"failed: ", " | home: nothing"}},
         {"download_2", {"failed: ", " | home: nothing"}},
         {"download_3", {"failed: ", " | home: nothing"}},
         {"plugin_save", {home_path("report.txt")}, true},
         {"download_4",
          {"saved kept.txt: saved where the user chose\n | home: " + kPlanted +
           " | victim: keep me"},
          true},
         {"download_5", {"failed: ", " | home: " + kPlanted + " | victim: keep me"}},
         {"done", {"yes"}, true}},
        {},
        &setup_downloads,
        // Six dialogs, each answered at a person's pace; beside other runs on the engine this
        // has taken over 90 seconds.
        130}},
      {"setup_error",
       {{{"never", {}}},
        {},
        [](const AppHandle&) -> std::expected<void, std::string> {
          return std::unexpected(std::string("no window today"));
        }}},
  };
}

void run(const std::string& name) {
  Harness& h = harness();
  h.scenario = name;
  h.server_origin = start_remote_server();
  auto all = scenarios(h.server_origin);
  const auto found = all.find(name);
  if (found == all.end()) fail("no scenario named " + name);
  Scenario scenario = std::move(found->second);
  h.expected = scenario.expected;
  h.forbidden.insert(h.forbidden.end(), scenario.forbidden.begin(), scenario.forbidden.end());

  AppContext context;
  context.configuration.product_name = "VORLAN e2e";
  context.configuration.executable_name = "vorlan-e2e";
  context.configuration.app_identifier = "org.vorlan.e2e";
  context.configuration.freeze_object_prototype = true;
  context.configuration.content_security_policy =
      "default-src 'self'; script-src 'self'; connect-src 'self' ipc: http://127.0.0.1:*; "
      "frame-src 'self' http://127.0.0.1:*; style-src 'self' 'unsafe-inline'";
  context.access_rules = test_access_rules();
  static const std::uint8_t kIconPixels[2 * 3 * 4] = {255, 0, 0, 255};
  context.window_icon = Image{.rgba = kIconPixels, .width = 2, .height = 3};
  context.page_provider = std::make_unique<MemoryPages>(test_pages(h.server_origin));

  Builder builder;
  builder.command_handler(&handle_command);
  builder.setup([setup = std::move(scenario.setup),
                 watchdog = scenario.watchdog_seconds](const AppHandle& app) {
    harness().start(app, watchdog);
    return setup(app);
  });
  build_and_run(std::move(builder), std::move(context));
}

}  // namespace
}  // namespace vorlan::e2e

int main(int argc, char** argv) { return vorlan::e2e::harness_main(argc, argv, &vorlan::e2e::run); }
