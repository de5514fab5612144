#include "webview/gtk/main_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace vorlan::webview::gtk {
namespace {

// Runs the default main context until nothing is pending.
void run_pending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(MainQueue, RunsTasksOnTheLoopThreadInTheOrderPosted) {
  MainQueue queue;
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue.post([&ran, i] { ran.push_back(i); }));
  // A task posted while the queue runs goes after the ones already queued.
  ASSERT_TRUE(queue.post([&] { queue.post([&ran] { ran.push_back(4); }); }));
  ASSERT_TRUE(queue.post([&ran] { ran.push_back(3); }));
  EXPECT_TRUE(ran.empty());  // nothing runs before the loop does
  run_pending();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(MainQueue, KeepsTheOrderOfEachPostingThread) {
  MainQueue queue;
  std::vector<std::pair<int, int>> ran;  // touched only on this thread, by the tasks
  std::vector<std::thread> posters;
  for (int thread = 0; thread < 4; ++thread) {
    posters.emplace_back([&, thread] {
      for (int i = 0; i < 100; ++i) queue.post([&ran, thread, i] { ran.emplace_back(thread, i); });
    });
  }
  for (auto& poster : posters) poster.join();
  run_pending();
  ASSERT_EQ(ran.size(), 400u);
  std::vector<int> next(4, 0);
  for (const auto& [thread, i] : ran) EXPECT_EQ(i, next[thread]++);
}

TEST(MainQueue, ClosedQueueRefusesAndDestroysWhatItHeldUnrun) {
  MainQueue queue;
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  bool ran = false;
  ASSERT_TRUE(queue.post([held = std::move(held), &ran] { ran = true; }));
  queue.close();
  EXPECT_TRUE(watch.expired());  // destroyed at close: its owner learns it was not run

  auto refused = std::make_shared<int>(0);
  std::weak_ptr<int> refused_watch = refused;
  EXPECT_FALSE(queue.post([refused = std::move(refused), &ran] { ran = true; }));
  EXPECT_TRUE(refused_watch.expired());
  run_pending();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vorlan::webview::gtk
