/*
 * Works out the application's data folder from XDG_DATA_HOME and HOME, with both variables
 * replaced for each case and put back afterwards.
 */
#include "webview/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace vorlan::webview {
namespace {

// Sets or unsets one environment variable for the life of the object.
class ScopedEnv {
 public:
  // A null value unsets the variable, which differs from setting it to an empty text. The name is
  // kept as a pointer, so it must outlive the object.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied, since changing the variable can invalidate the pointer that getenv
    // returned.
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppDataDir, FromTheXdgDataFolderOrHome) {
  struct Case {
    const char* xdg_data_home;
    const char* home;
    const char* expected;  // nullptr: "unknown path"
  };
  // An empty or relative XDG_DATA_HOME counts as unset. HOME must be absolute too, or no folder is
  // found.
  const Case cases[] = {
      {"/data", "/home/u", "/data/dev.vorlan.desktop"},
      {"relative/data", "/home/u", "/home/u/.local/share/dev.vorlan.desktop"},
      {"", "/home/u", "/home/u/.local/share/dev.vorlan.desktop"},
      {nullptr, "/home/u", "/home/u/.local/share/dev.vorlan.desktop"},
      {nullptr, "", nullptr},
      {nullptr, "home", nullptr},
      {nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const ScopedEnv data("XDG_DATA_HOME", c.xdg_data_home);
    const ScopedEnv home("HOME", c.home);
    auto dir = app_data_dir("dev.vorlan.desktop");
    if (c.expected) {
      ASSERT_TRUE(dir) << dir.error();
      EXPECT_EQ(dir->string(), c.expected);
    } else {
      ASSERT_FALSE(dir);
      EXPECT_EQ(dir.error(), "unknown path");
    }
  }
}

}  // namespace
}  // namespace vorlan::webview
