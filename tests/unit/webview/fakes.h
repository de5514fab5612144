/*
 * Stands in for the display side in tests: the backend records windows and queues posted tasks,
 * and the asset provider serves pages from a map. The test keeps the backend's Shared state, reads
 * it, and drives the queue with run_posted() in place of an event loop. A mutex guards that state,
 * since tasks may be posted from other threads.
 */
#pragma once

// A backend and an asset provider without a display, for the core's tests.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "webview/app.h"
#include "webview/backend.h"
#include "webview/builder.h"
#include "webview/pages/assets.h"

namespace vorlan::webview::testing {

// Thrown by FakeBackend::run after `on_ready`, so that a test can leave the never-returning loop.
struct LoopLeft {};

// Its state lies behind a shared_ptr, so a test can still inspect it after giving the backend
// away.
class FakeBackend : public Backend {
 public:
  struct Shared {
    // Held for each access that the functions here make to the members below.
    std::mutex mutex;
    std::deque<std::function<void()>> posted;
    bool loop_ended = false;
    std::vector<WindowSpec> windows;
    std::string fail_window;  // a label whose creation fails
  };

  explicit FakeBackend(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  std::expected<void, std::string> init(const AppHandle&) override { return {}; }

  // Must not return, so leaving by an exception is the way back to the test, which has to catch
  // LoopLeft.
  [[noreturn]] void run(std::function<void()> on_ready) override {
    on_ready();
    throw LoopLeft{};
  }

  bool post(std::function<void()> task) override {
    std::lock_guard lock(shared_->mutex);
    // Once the loop has ended the task is dropped unrun, and false tells the caller so.
    if (shared_->loop_ended) return false;
    shared_->posted.push_back(std::move(task));
    return true;
  }

  std::expected<std::unique_ptr<BackendWindow>, std::string> create_window(
      WindowSpec spec) override;

 private:
  std::shared_ptr<Shared> shared_;
};

class FakeWindow : public BackendWindow {
 public:
  explicit FakeWindow(std::uintptr_t id) : id_(id) {}
  NativeWindowHandle native_handle() const override {
    return NativeWindowHandle{NativeHandleKind::gtk, id_};
  }

 private:
  std::uintptr_t id_;
};

// Defined after FakeWindow, because make_unique needs the complete type. The window is recorded
// first and the new count is its handle: the first gets 1, the second 2, never 0. A failing label
// is not recorded.
inline std::expected<std::unique_ptr<BackendWindow>, std::string> FakeBackend::create_window(
    WindowSpec spec) {
  std::lock_guard lock(shared_->mutex);
  if (spec.label == shared_->fail_window) return std::unexpected(std::string("no display"));
  shared_->windows.push_back(spec);
  return std::make_unique<FakeWindow>(shared_->windows.size());
}

inline std::size_t posted_count(FakeBackend::Shared& shared) {
  std::lock_guard lock(shared.mutex);
  return shared.posted.size();
}

// Runs what was posted, on the calling thread, until nothing is left; gives how many ran.
inline int run_posted(FakeBackend::Shared& shared) {
  int ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(shared.mutex);
      if (shared.posted.empty()) return ran;
      task = std::move(shared.posted.front());
      shared.posted.pop_front();
    }
    // Runs without the lock, because a task may call post(), which takes the same non-recursive
    // mutex. What it posts is run in this same call.
    task();
    ++ran;
  }
}

// Pages held in memory, uncompressed.
class MapAssets : public AssetProvider {
 public:
  // The transparent comparator lets find() take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> pages;
  std::map<std::string, std::vector<CspHash>, std::less<>> hashes;
  int prepared = 0;

  void prepare(const AppHandle&) override { ++prepared; }
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    const auto found = pages.find(key);
    if (found == pages.end()) return std::nullopt;
    return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
  }
  std::vector<StoredAsset> iterate() const override {
    std::vector<StoredAsset> all;
    for (const auto& [key, page] : pages) {
      // The spans point into the strings of `pages`, so they hold only while those pages stay
      // unchanged.
      all.push_back(StoredAsset{
          key, std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size())});
    }
    return all;
  }
  std::vector<CspHash> csp_hashes(std::string_view key) const override {
    const auto found = hashes.find(key);
    // An unknown key gives an empty list, not an error.
    return found == hashes.end() ? std::vector<CspHash>{} : found->second;
  }
};

}  // namespace vorlan::webview::testing
