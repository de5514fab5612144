// The fs plugin: whole writes and files opened in steps, only at paths the user chose.

#include "json/writer.h"
#include "webview/bridge/caller.h"
#include "webview/plugins/arguments.h"
#include "webview/plugins/chosen_paths.h"
#include "webview/plugins/file_resources.h"
#include "webview/plugins/plugins.h"
#include "webview/plugins/window_watch.h"

namespace vorlan::webview::plugins {
namespace {

// Turns the page's file commands into calls on one shared FileResources. Each handler reads its
// arguments, stops at the first error, and returns either JSON text or an error message, which
// handle_command sends as the reply. initialize must run first, since it creates both the file
// table and the window watch that the handlers dereference.
class FsPlugin : public Plugin {
 public:
  std::string_view name() const override { return kFsPlugin; }

  std::expected<void, std::string> initialize(const AppHandle& app) override {
    files_ = std::make_shared<FileResources>(chosen_paths_of(app));
    // A window that goes closes what its page left open.
    watch_.emplace([files = std::weak_ptr(files_)](const std::weak_ptr<Window>& window) {
      // The callback holds only a weak reference, so it does not keep the table alive; once the
      // table is gone, there is nothing left to close.
      if (auto held = files.lock()) held->close_window(window);
    });
    return {};
  }

  std::string page_script() const override { return {}; }

  // False means the command is unknown and its reply was left untouched. A known command that
  // fails still gives true, because the failure travels in the reply.
  bool handle_command(CommandCall call) override {
    const std::string& command = call.name;
    std::expected<std::string, std::string> outcome;
    if (command == "write_file") {
      outcome = write_file(call);
    } else if (command == "open") {
      outcome = open(call);
    } else if (command == "write") {
      outcome = write(call);
    } else if (command == "close") {
      outcome = close(call);
    } else {
      return false;
    }
    answer(call.reply, std::move(outcome));
    return true;
  }

 private:
  // No window is watched here: the write finishes within this call and leaves no entry in the
  // table.
  std::expected<std::string, std::string> write_file(const CommandCall& call) {
    Arguments args(call);
    auto path = args.text("path");
    if (!path) return std::unexpected(std::move(path.error()));
    auto data = args.bytes("data");
    if (!data) return std::unexpected(std::move(data.error()));
    auto window = calling_webview_window(call);
    if (!window) return std::unexpected(std::move(window.error()));
    if (auto written = files_->write_file(*window, *path, *data); !written) {
      return std::unexpected(std::move(written.error()));
    }
    return "null";
  }

  std::expected<std::string, std::string> open(const CommandCall& call) {
    Arguments args(call);
    auto path = args.text("path");
    if (!path) return std::unexpected(std::move(path.error()));
    auto options = args.open_options("options");
    if (!options) return std::unexpected(std::move(options.error()));
    auto window = calling_webview_window(call);
    if (!window) return std::unexpected(std::move(window.error()));
    auto id = files_->open(call.webview, *window, *path, *options);
    if (!id) return std::unexpected(std::move(id.error()));
    // Reached only after a successful open, when the table holds a file that must be closed if the
    // window goes.
    watch_->watch(*window);
    return std::to_string(*id);
  }

  std::expected<std::string, std::string> write(const CommandCall& call) {
    Arguments args(call);
    auto id = args.resource_id("rid");
    if (!id) return std::unexpected(std::move(id.error()));
    auto data = args.bytes("data");
    if (!data) return std::unexpected(std::move(data.error()));
    // The id counts only together with the calling web view; another view's id is refused as
    // unknown.
    auto written = files_->write(call.webview, *id, *data);
    if (!written) return std::unexpected(std::move(written.error()));
    // A partial write is an error, so this equals the size of the data: 10 bytes answer "10".
    return std::to_string(*written);
  }

  std::expected<std::string, std::string> close(const CommandCall& call) {
    auto id = Arguments(call).resource_id("rid");
    if (!id) return std::unexpected(std::move(id.error()));
    // After a failed flush the id is already gone, so a second close reports an unknown id.
    if (auto closed = files_->close(call.webview, *id); !closed) {
      return std::unexpected(std::move(closed.error()));
    }
    return "null";
  }

  std::shared_ptr<FileResources> files_;
  std::optional<WindowWatch> watch_;
};

}  // namespace

std::unique_ptr<Plugin> fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace vorlan::webview::plugins
