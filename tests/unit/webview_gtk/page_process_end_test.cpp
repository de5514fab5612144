// What a window does when the engine's process that shows its page ends, on a clock of the test's
// own: the page is loaded again once, a second end soon after shows the stopped page, and a page
// that takes every process down never gets loads faster than the waits allow.

#include "webview/gtk/page_process_end.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vorlan::webview::gtk {
namespace {

using Step = AfterPageProcessEnd::Step;

constexpr std::int64_t kSecond = 1'000'000;

// A window whose page's process ends `lives_us` after each load, from `start_us` on, for `for_us`:
// the steps taken, each load made when its step says (after its wait).
struct EndsRun {
  std::vector<AfterPageProcessEnd> steps;
  std::vector<std::int64_t> loads_us;
};

EndsRun ending_at_every_load(std::int64_t lives_us, std::int64_t for_us) {
  PageProcessEnds ends;
  EndsRun run;
  const std::int64_t start_us = 5 * kSecond;
  for (std::int64_t now = start_us + lives_us; now < start_us + for_us;) {
    const AfterPageProcessEnd next = after_page_process_end(ends, now, true, true);
    run.steps.push_back(next);
    const std::int64_t load = now + std::int64_t{next.wait_s} * kSecond;
    ends.loaded_after_end_us = load;
    run.loads_us.push_back(load);
    now = load + lives_us;
  }
  return run;
}

TEST(PageProcessEnd, APageThatEndsEveryProcessIsShownStoppedWithGrowingWaits) {
  const EndsRun run = ending_at_every_load(kSecond / 10, 3600 * kSecond);
  ASSERT_GE(run.steps.size(), 12u);
  EXPECT_EQ(run.steps[0].step, Step::load_again);
  EXPECT_FALSE(run.steps[0].soon);
  const std::vector<unsigned> waits = {0, 1, 2, 4, 8, 16, 32, 60, 60, 60};
  for (std::size_t i = 0; i < waits.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(run.steps[i + 1].step, Step::show_stopped_page);
    EXPECT_TRUE(run.steps[i + 1].soon);
    EXPECT_EQ(run.steps[i + 1].wait_s, waits[i]);
  }
  // An hour of it: about one load a minute once the waits have grown, never a busy loop.
  EXPECT_LT(run.loads_us.size(), 3600u / 60 + 10);
  for (std::size_t i = 10; i < run.loads_us.size(); ++i) {
    EXPECT_GE(run.loads_us[i] - run.loads_us[i - 1], 60 * kSecond);
  }
}

TEST(PageProcessEnd, AnEndLongAfterTheLastLoadLoadsThePageAgainAndStartsAfresh) {
  PageProcessEnds ends;
  std::int64_t now = 100 * kSecond;
  EXPECT_EQ(after_page_process_end(ends, now, true, true).step, Step::load_again);
  ends.loaded_after_end_us = now;
  for (unsigned wait : {0u, 1u, 2u}) {
    now += 1;
    const AfterPageProcessEnd next = after_page_process_end(ends, now, true, true);
    EXPECT_EQ(next.step, Step::show_stopped_page);
    EXPECT_EQ(next.wait_s, wait);
    ends.loaded_after_end_us = now + wait * kSecond;
  }

  // The spacing is measured from the last load; an end just inside it is soon, one at its end not.
  const std::int64_t last_load = ends.loaded_after_end_us;
  PageProcessEnds inside = ends;
  EXPECT_EQ(after_page_process_end(inside, last_load + kReloadSpacingUs - 1, true, true).wait_s,
            4u);
  const AfterPageProcessEnd late =
      after_page_process_end(ends, last_load + kReloadSpacingUs, true, true);
  EXPECT_EQ(late.step, Step::load_again);
  EXPECT_FALSE(late.soon);
  ends.loaded_after_end_us = last_load + kReloadSpacingUs;
  const AfterPageProcessEnd again =
      after_page_process_end(ends, last_load + kReloadSpacingUs + 1, true, true);
  EXPECT_EQ(again.step, Step::show_stopped_page);
  EXPECT_EQ(again.wait_s, 0u) << "the waits start afresh";
}

TEST(PageProcessEnd, WithoutAPageOrAStoppedPage) {
  struct Case {
    const char* name;
    bool shows_page;
    bool has_stopped_page;
    bool soon;
    Step step;
  };
  const Case cases[] = {
      {"no page yet: nothing to load again", false, true, false, Step::show_stopped_page},
      {"no stopped page, soon", true, false, true, Step::leave},
      {"no stopped page, not soon", true, false, false, Step::load_again},
      {"neither", false, false, false, Step::leave},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    PageProcessEnds ends;
    const std::int64_t now = 50 * kSecond;
    if (one.soon) ends.loaded_after_end_us = now - kSecond;
    const AfterPageProcessEnd next =
        after_page_process_end(ends, now, one.shows_page, one.has_stopped_page);
    EXPECT_EQ(next.step, one.step);
    EXPECT_EQ(next.wait_s, 0u);
    EXPECT_EQ(next.soon, one.soon);
  }
}

}  // namespace
}  // namespace vorlan::webview::gtk
