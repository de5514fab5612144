// Placeholders while the plugins are being written: each refuses to start.

#include "webview/plugins/plugins.h"

namespace vorlan::webview::plugins {
namespace {

// Starting it yields an error text, so a caller sees a refusal, not a crash; its script is empty
// and it claims no command.
class Pending : public Plugin {
 public:
  explicit Pending(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }
  std::expected<void, std::string> initialize(const AppHandle&) override {
    return std::unexpected(std::string("this plugin is not built yet"));
  }
  std::string page_script() const override { return {}; }
  bool handle_command(CommandCall) override { return false; }

 private:
  // A view, not a copy: the characters must outlive the plugin. The factories pass constants over
  // string literals, which last the whole run.
  std::string_view name_;
};

}  // namespace

std::unique_ptr<Plugin> notification_plugin() {
  return std::make_unique<Pending>(kNotificationPlugin);
}
std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<Pending>(kDialogPlugin); }
std::unique_ptr<Plugin> fs_plugin() { return std::make_unique<Pending>(kFsPlugin); }

}  // namespace vorlan::webview::plugins
