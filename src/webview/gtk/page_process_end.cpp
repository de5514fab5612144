/*
 * Chooses the next step by the time since the last reload, and lengthens the wait while ends keep
 * coming soon.
 */
#include "webview/gtk/page_process_end.h"

#include <algorithm>

namespace vorlan::webview::gtk {

AfterPageProcessEnd after_page_process_end(PageProcessEnds& ends, std::int64_t now_us,
                                           bool shows_page, bool has_stopped_page) {
  using Step = AfterPageProcessEnd::Step;
  const bool soon =
      ends.loaded_after_end_us != 0 && now_us - ends.loaded_after_end_us < kReloadSpacingUs;
  if (!soon) ends.stopped_in_a_row = 0;
  if (shows_page && !soon) return {Step::load_again, 0, soon};
  if (!has_stopped_page) return {Step::leave, 0, soon};
  const unsigned shown = ends.stopped_in_a_row++;
  // Successive waits are 0, 1, 2, 4, 8, 16, 32, then 60 s (64 cut down); the 6 keeps the shift in
  // range.
  const unsigned wait_s =
      shown == 0 ? 0 : std::min(kLongestStoppedPageWaitS, 1u << std::min(shown - 1, 6u));
  return {Step::show_stopped_page, wait_s, soon};
}

void start_afresh(PageProcessEnds& ends) { ends = {}; }

}  // namespace vorlan::webview::gtk
