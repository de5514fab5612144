// The plugins' end-to-end harness: an application on the web-view layer and its GTK backend that
// starts the notification, dialog and fs plugins as the shell's setup hook does, grants window
// "main" the hosted application's five plugin permissions, and opens a page of its own that runs
// one scenario (the one argument). The page reports through the "report" command; the run ends as
// harness_support.h describes. The save dialogs are driven from outside, as a person would
// (plugins_run.sh).

#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness_support.h"
#include "json/writer.h"
#include "webview/app.h"
#include "webview/bridge/args.h"
#include "webview/builder.h"
#include "webview/plugins/plugins.h"

namespace vorlan::e2e {
namespace {

using namespace vorlan::webview;

// Runs one scenario from a table of expected reports. `run` stores the scenario and its
// expectations in the shared `harness()` state and then builds the application, so that state must
// be complete before `setup` reads it. `setup` registers the plugins, grants the permissions and
// only then opens the window, whose address fragment carries the scenario name to the page script.
// From there the page drives the run: its calls arrive in `handle_command`, which reports on the
// process, its windows and its files, or changes a chosen file behind the plugins' back.
constexpr guint kWatchdogSeconds = 60;

// The state of the running scenario. Main thread only.
struct Harness : ReportBook {
  std::string scratch;  // the run's folder (VORLAN_E2E_DIR)
  // Built up by `setup`, one "name=true" or "name=false" per plugin in registration order,
  // separated by spaces, such as "notification=false dialog=true fs=true". The page reads it
  // through the "started" command, and the scenario table compares against this exact spelling.
  std::string started;
};

// One instance for the whole process, made on first use. The GLib timeout in `handle_command` is a
// plain function pointer and cannot capture anything, so it reaches the state through here.
Harness& harness() {
  static Harness instance;
  return instance;
}

std::string read_page_script() {
  std::ifstream in(PLUGINS_PAGE_SCRIPT);
  std::stringstream all;
  all << in.rdbuf();
  // A file that cannot be opened and an empty one both leave the buffer empty, so this one check
  // stops the run in either case, before a page without a script could sit idle until the watchdog
  // ends it.
  if (all.str().empty()) fail("the page script cannot be read: " PLUGINS_PAGE_SCRIPT);
  return all.str();
}

// The test commands, for the shell's own pages of both windows; the plugins' manifests beside.
AccessRules rules() {
  // The application's own manifest stays empty because the commands are granted directly below. A
  // command added to `handle_command` needs its name in this list too. Both labels are covered
  // since "ungranted" runs its page in window "other", and that page must still be able to report.
  AccessRules rules;
  rules.has_app_manifest = true;
  rules.permission_manifests = plugins::plugin_permission_manifests();
  rules.permission_manifests[std::string(kAppManifestKey)] = PermissionManifest{};
  for (const char* command : {"report", "toplevels", "file_hex", "plant_link", "started",
                              "close_main", "server_log", "oom_score", "plant_hard_link"}) {
    rules.allowed_grants[command].push_back(
        CommandGrant{.origin = LocalOrigin{}, .window_patterns = {"main", "other"}});
  }
  return rules;
}

// "title (modal, over parent title)" for each toplevel that is shown, joined by "; ".
std::string describe_toplevels() {
  std::string all;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    // Toplevels that are hidden or are popups, such as menus and tooltips, would make the text
    // vary between runs, so only shown ordinary windows count. A save dialog over the main window
    // reads "Save the field report (modal, over VORLAN e2e)".
    if (!gtk_widget_get_visible(GTK_WIDGET(window))) continue;
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL) continue;
    const char* title = gtk_window_get_title(window);
    std::string line = title ? title : "(untitled)";
    GtkWindow* parent = gtk_window_get_transient_for(window);
    if (parent != nullptr) {
      line += std::string(" (") + (gtk_window_get_modal(window) ? "modal" : "not modal") +
              ", over " + (gtk_window_get_title(parent) ? gtk_window_get_title(parent) : "?") + ")";
    }
    all += (all.empty() ? "" : "; ") + line;
  }
  // GTK hands over the list but not the windows in it, so the list alone is freed.
  g_list_free(windows);
  return all;
}

// Gives two lower-case digits per byte, so "7," becomes "372c". An empty file gives an empty
// string, which stays distinct from "unreadable" for one that cannot be opened.
std::string hex_of_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "unreadable";
  std::string hex;
  char byte;
  while (in.get(byte)) {
    char two[3];
    // The cast matters where char is signed: byte 0x80 would otherwise widen to ffffff80, and the
    // three-character buffer would keep only "ff".
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(byte));
    hex += two;
  }
  return hex;
}

// How many of the process's descriptors are files in the run's out/ folder.
int files_open_in_out() {
  // The closing slash keeps a sibling such as "out2" from matching the prefix.
  const std::string out = harness().scratch + "/out/";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // The error overload is used because a descriptor may be closed between listing and reading,
    // and some links cannot be read; such entries are skipped instead of throwing.
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.string().starts_with(out)) ++count;
  }
  return count;
}

// Replies are JSON text, so plain text has to be quoted and escaped before it is passed to
// `resolve`. The literal "null" needs no such step.
std::string json_text(std::string_view text) {
  std::string json;
  json::append_string(json, text);
  return json;
}

// Returns true for a name it knows, having answered the call or passed it on, and false for any
// other name. The call is taken by value, so "report" can move it on whole.
bool handle_command(CommandCall call) {
  Harness& h = harness();
  if (call.name == "report") {
    h.answer_report(std::move(call));
  } else if (call.name == "toplevels") {
    call.reply.resolve(json_text(describe_toplevels()));
  } else if (call.name == "started") {
    call.reply.resolve(json_text(h.started));
  } else if (call.name == "file_hex") {
    auto path = read_text_arg(call, "path");
    // A missing or mistyped argument is sent back as the resolved text, so it shows up in the
    // page's report as a mismatch.
    call.reply.resolve(json_text(path ? hex_of_file(*path) : path.error()));
  } else if (call.name == "server_log") {
    // What the notification server of notify_stalled has been sent so far.
    std::ifstream log(h.scratch + "/daemon.log");
    std::stringstream all;
    all << log.rdbuf();
    call.reply.resolve(json_text(all.str()));
  } else if (call.name == "oom_score") {
    std::ifstream score("/proc/self/oom_score_adj");
    std::string value;
    // Extraction stops at white space, which drops the newline that ends the kernel's file.
    score >> value;
    call.reply.resolve(json_text(value));
  } else if (call.name == "plant_link") {
    // Someone swaps the chosen file for a link to a file of theirs.
    auto path = read_text_arg(call, "path");
    const std::string victim = h.scratch + "/victim.txt";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the link to it exists. A later write that followed the link would replace "keep me".
    std::ofstream(victim) << "keep me";
    // The chosen file has to go first: creating a symbolic link fails when the name is already
    // taken.
    std::filesystem::remove(*path);
    std::filesystem::create_symlink(victim, *path);
    call.reply.resolve("null");
  } else if (call.name == "plant_hard_link") {
    // Someone gives the chosen file a second name.
    auto path = read_text_arg(call, "path");
    // Both names then lead to the same inode, so content written in place through one shows
    // through the other. The second name lies outside out/, and hard links only work within one
    // file system.
    std::filesystem::create_hard_link(*path, h.scratch + "/second-name.csv");
    call.reply.resolve("null");
  } else if (call.name == "close_main") {
    call.reply.resolve("null");
    // Counted before the window is destroyed, so that it can be set against the count in
    // "after_close". In "files" these are 1 and 0: the file the page left open is closed along
    // with its window.
    h.record("before_close", "open files " + std::to_string(files_open_in_out()));
    h.app->run_on_main_thread([] {
      auto main = harness().app->get_window("main");
      auto handle = main->native_handle();
      gtk_widget_destroy(GTK_WIDGET(reinterpret_cast<GtkWindow*>(handle->value)));
      // The half second leaves the loop time to take down the dialog and close files before they
      // are looked at. The dialog is recognised by "Save" in its title, so the windows that remain
      // must not have that word in theirs.
      g_timeout_add(
          500,
          [](gpointer) -> gboolean {
            const std::string left = describe_toplevels();
            harness().record("after_close",
                             (left.find("Save") == std::string::npos ? "dialog gone: "
                                                                     : "dialog still shown: ") +
                                 left + ", open files " + std::to_string(files_open_in_out()));
            return G_SOURCE_REMOVE;
          },
          nullptr);
    });
  } else {
    return false;
  }
  return true;
}

// Takes the run's folder because some expected texts contain full paths, such as the folder
// followed by "/out/report.csv". The texts repeat window titles, the wording of refusals and the
// format of `started`, so a change to any of those has to be made here as well.
std::map<std::string, std::vector<Expected>> scenarios(const std::string& scratch) {
  const std::string chosen = scratch + "/out/report.csv";
  const std::string only = "only a path chosen in a save dialog of this window is written";
  return {
      {"notify",
       {{"permission_at_start", {"granted"}},
        {"request_permission", {"granted granted granted"}},
        {"notification", {"show Field report saved / Unit 7: pump <b>station</b> & valve"}},
        {"icon_refused", {"refused", "is not the name of an icon"}},
        {"done", {"yes"}}}},
      {"notify_stalled",
       {{"meanwhile", {"answered while the notification waited: true"}},
        {"stalled", {"refused the notification could not be shown: Timeout was reached"}, true},
        {"waited", {"the timeout"}, true},
        {"crowd",
         {"32 timed out, 8 refused: refused the notification could not be shown: 32 "
          "notifications are still waiting for the server's answer"},
         true},
        {"done", {"yes"}}}},
      {"notify_activated",
       {{"started", {"notification=true dialog=true fs=true"}, true},
        {"permission_at_start", {"granted"}, true},
        {"notification", {"show"}, true},
        {"done", {"yes"}}}},
      {"no_server",
       {{"started", {"notification=false dialog=true fs=true"}},
        {"save_reachable", {"refused", "argument title: a text or null was expected"}},
        {"done", {"yes"}}}},
      {"activation_stalled",
       {{"started", {"notification=false dialog=true fs=true"}, true},
        {"save_reachable", {"refused", "argument title: a text or null was expected"}},
        {"done", {"yes"}}}},
      {"slow_server",
       {{"started", {"notification=false dialog=true fs=true"}, true},
        {"save_reachable", {"refused", "argument title: a text or null was expected"}},
        {"done", {"yes"}}}},
      {"files",
       {{"dialog", {"Save the field report (modal, over VORLAN e2e)"}},
        {"second_dialog", {"refused a dialog is already open in this window"}},
        {"chosen", {chosen}},
        {"write_file", {"ok null"}},
        {"append", {"number 5 null"}},
        {"closed_again", {"refused no file is open under the resource id"}},
        // "id,value\n7,ok\n", the bytes 0, 255 and 10, then "more;".
        {"file", {"69642c76616c75650a372c6f6b0a00ff0a6d6f72653b"}},
        {"not_chosen", {"refused", "other.csv\" was not chosen", only}},
        {"open_not_chosen", {"refused", "other.csv\" was not chosen", only}},
        {"relative", {"refused", "\"report.csv\" is relative", only}},
        {"dotdot", {"refused", "has a \".\" or \"..\" part", only}},
        {"link", {"refused", "is a symbolic link, which is not followed; nothing was written"}},
        {"link_append", {"refused", "is a symbolic link"}},
        {"cancelled", {"null"}},
        {"done", {"yes"}},
        // The file the page left open is closed when its window goes.
        {"before_close", {"open files 1"}},
        {"after_close", {"dialog gone: VORLAN e2e", "open files 0"}}}},
      {"kernel_file",
       {{"dialog", {"Save the settings (modal, over VORLAN e2e)"}},
        {"chosen", {"/proc/", "/oom_score_adj"}},
        {"write_file", {"refused", "is on the kernel's proc file system", "nothing was written"}},
        {"open", {"refused", "is on the kernel's proc file system", "nothing was written"}},
        {"score", {"unchanged"}, true},
        {"done", {"yes"}}}},
      {"sent_escapes",
       {{"cancelled",
         {"1 ok null | 2 ok null | 3 ok null | 4 ok null | 5 ok null | 6 ok null"},
         true},
        {"saved", {"ok \"" + scratch + "/out/escaped.csv\""}, true},
        {"done", {"yes"}}}},
      {"window_gone",
       {{"dialog", {"Save the field report (modal, over VORLAN e2e)"}},
        {"before_close", {"open files 0"}},
        {"after_close", {"dialog gone: VORLAN e2e, open files 0"}}}},
      {"dialogs",
       {{"confirm_ok", {"ok true"}},
        {"confirm_cancel", {"ok false"}},
        {"message", {"ok null"}},
        {"open", {"ok \"" + chosen + "\""}},
        {"shown",
         {"Delete the draft (modal, over VORLAN e2e) | Delete the photo (modal, over VORLAN e2e) | "
          "Report sent (modal, over VORLAN e2e) | Open a report (modal, over VORLAN e2e)"}},
        {"write_opened", {"refused", "was not chosen in a save dialog of this window"}},
        {"done", {"yes"}}}},
      {"ungranted",
       {{"alert", {"undefined, windows before: VORLAN e2e, after: VORLAN e2e"}},
        {"confirm", {"a promise, rejected: ", "plugin:dialog|confirm", "not allowed"}},
        {"permission", {"denied"}},
        {"request", {"denied"}},
        {"notification", {"error"}},
        {"save", {"refused", "plugin:dialog|save", "not allowed"}},
        {"write_file", {"refused", "plugin:fs|write_file", "not allowed"}},
        {"done", {"yes"}}}},
  };
}

// The hosted application's capability, as the shell adds it: the five plugin permissions for
// window "main" on the shell's own pages.
std::expected<void, std::string> grant_hosted_app(const AppHandle& app) {
  Capability capability{.identifier = "hosted-app", .local = true, .windows = {"main"}};
  for (const char* id :
       {"notification:allow-is-permission-granted", "notification:allow-request-permission",
        "notification:allow-notify", "dialog:allow-save", "fs:allow-write-file"}) {
    capability.permissions.push_back(*PermissionId::parse(id));
  }
  if (auto added = app.authority().add_capability(capability); !added) return added;
  // Other scenarios stop here, so confirm, message and open stay refused to them. "dialogs" gets
  // those three through a second capability, which leaves the hosted application's own set as it
  // is.
  if (harness().scenario != "dialogs") return {};
  Capability dialogs{.identifier = "dialogs-test", .local = true, .windows = {"main"}};
  for (const char* id : {"dialog:allow-confirm", "dialog:allow-message", "dialog:allow-open"}) {
    dialogs.permissions.push_back(*PermissionId::parse(id));
  }
  return app.authority().add_capability(dialogs);
}

std::expected<void, std::string> setup(const AppHandle& app) {
  Harness& h = harness();
  h.start(app, kWatchdogSeconds);

  // As the setup hook does: in order, each failure one line on standard error.
  std::vector<std::pair<std::string_view, std::unique_ptr<Plugin>>> plugins;
  plugins.emplace_back("notification", plugins::notification_plugin());
  plugins.emplace_back("dialog", plugins::dialog_plugin());
  plugins.emplace_back("fs", plugins::fs_plugin());
  for (auto& [name, plugin] : plugins) {
    const gint64 began = g_get_monotonic_time();
    // A failed plugin does not end `setup`: "no_server", "activation_stalled" and "slow_server"
    // expect notification=false while dialog and fs still start.
    auto outcome = app.register_plugin(std::move(plugin));
    // How long start-up waited for the plugin (plugins_run.sh holds slow_server to its bound).
    say("START " + std::string(name) + " waited " +
        std::to_string((g_get_monotonic_time() - began) / 1000) + " ms");
    if (!outcome) {
      std::fprintf(stderr, "VORLAN: the %s plugin did not start and is turned off: %s\n",
                   std::string(name).c_str(), outcome.error().c_str());
    }
    h.started +=
        (h.started.empty() ? "" : " ") + std::string(name) + "=" + (outcome ? "true" : "false");
  }
  if (auto granted = grant_hosted_app(app); !granted) return granted;

  WindowConfig config;
  // The capabilities name window "main" only, so opening the page as "other" is what leaves
  // "ungranted" without plugin permissions.
  config.label = h.scenario == "ungranted" ? "other" : "main";
  config.url = AppPage{"index.html#" + h.scenario};
  config.title = "VORLAN e2e";
  config.inner_size = {1024, 700};
  auto window = app.create_window(config);
  if (!window) return std::unexpected(window.error());
  // These two scenarios destroy "main". The second window keeps the same title, so it is the
  // "VORLAN e2e" still listed in their "after_close" report.
  if (h.scenario == "window_gone" || h.scenario == "files") {
    config.label = "other";
    config.url = AppPage{"index.html#idle"};
    if (auto other = app.create_window(std::move(config)); !other) {
      return std::unexpected(other.error());
    }
  }
  return {};
}

void run(const std::string& scenario) {
  Harness& h = harness();
  h.scenario = scenario;
  const char* scratch = std::getenv("VORLAN_E2E_DIR");
  // Checked before the assignment, since building a string from a null pointer is undefined.
  if (scratch == nullptr) fail("VORLAN_E2E_DIR is not set");
  h.scratch = scratch;
  auto all = scenarios(h.scratch);
  // Looked up first because the subscript below would silently insert an empty list for an unknown
  // name.
  if (!all.contains(scenario)) fail("no scenario named " + scenario);
  h.expected = all[scenario];
  h.windows_to_close = {"main", "other"};

  AppContext context;
  context.configuration.product_name = "VORLAN e2e";
  context.configuration.executable_name = "vorlan-plugins-e2e";
  context.configuration.app_identifier = "org.vorlan.plugins-e2e";
  context.configuration.freeze_object_prototype = true;
  // Scripts may come only from the application's own pages, which is why the page loads /page.js
  // as a separate entry instead of holding the script inline.
  context.configuration.content_security_policy =
      "default-src 'self'; script-src 'self'; connect-src ipc:";
  context.access_rules = rules();
  // Four bytes for each of 4 by 4 pixels make 64; those not listed are zero. Width and height
  // below must agree with this size.
  static const std::uint8_t kIconPixels[4 * 4 * 4] = {0, 90, 160, 255, 0, 90, 160, 255};
  context.window_icon = Image{.rgba = kIconPixels, .width = 4, .height = 4};
  context.page_provider = std::make_unique<MemoryPages>(std::map<std::string, std::string>{
      {"/index.html",
       "<!doctype html><html><head><meta charset=\"utf-8\"><title>Plugins</title></head>"
       "<body style=\"font: 18px sans-serif; margin: 2em\"><h1>VORLAN field report</h1>"
       "<p id=\"status\">Working…</p><script src=\"/page.js\"></script></body></html>"},
      {"/page.js", read_page_script()}});

  Builder builder;
  builder.command_handler(&handle_command);
  builder.setup(&setup);
  build_and_run(std::move(builder), std::move(context));
}

}  // namespace
}  // namespace vorlan::e2e

int main(int argc, char** argv) { return vorlan::e2e::harness_main(argc, argv, &vorlan::e2e::run); }
