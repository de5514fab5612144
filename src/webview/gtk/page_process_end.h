#pragma once

// What a window does when the engine's process that shows its page ends on its own (a crash of the
// engine, or its memory limit): left so, the window would show what it last painted and answer
// nothing. The page is loaded again in a new process; when that one ends soon too, the window shows
// the page that says the page stopped working, whose button the user presses to load it again,
// which starts the count afresh. A page that takes its process down each time never keeps a core
// busy: each showing of that page that ends soon as well waits twice as long as the one before, up
// to a minute.

#include <cstdint>

namespace vorlan::webview::gtk {

// A page whose process ends this soon after a load that followed an end counts as ending soon.
inline constexpr std::int64_t kReloadSpacingUs = 10'000'000;
inline constexpr unsigned kLongestStoppedPageWaitS = 60;

// Where a window stands; main thread only.
struct PageProcessEnds {
  // When a page was last loaded because the page's process had ended (monotonic clock, in
  // microseconds); 0 when none was. The caller sets it as it begins such a load.
  std::int64_t loaded_after_end_us = 0;
  // How often the stopped page was shown for an end that came soon after such a load.
  unsigned stopped_in_a_row = 0;
};

struct AfterPageProcessEnd {
  enum class Step {
    load_again,         // load the page that was shown, at once
    show_stopped_page,  // after `wait_s` seconds
    leave,              // no stopped page to show: the window is left as it is
  };
  Step step = Step::leave;
  unsigned wait_s = 0;
  bool soon = false;  // the end came soon after a load that followed an end
};

// The step for an end at `now_us`; `shows_page` is whether the window had begun to load a page,
// `has_stopped_page` whether it has a stopped page to show. Updates `ends`.
AfterPageProcessEnd after_page_process_end(PageProcessEnds& ends, std::int64_t now_us,
                                           bool shows_page, bool has_stopped_page);

// The user asked for the page again (the stopped page's button): the ends count afresh, so the next
// end gets its one quiet load again. The waits grow only while nobody asks.
void start_afresh(PageProcessEnds& ends);

}  // namespace vorlan::webview::gtk
