/*
 * Shows downloads as rows on a shelf beneath a window's page, and turns to a desktop notification
 * when an end comes with no row left to show it. add_page_with_download_shelf builds the shelf,
 * show_download adds a row to it, and a timer per shelf polls the receiving rows for their
 * progress. DownloadDisplay::end may be called on another thread: it reads the atomics of the
 * shared State, then hands the end to the main thread, where the row pointer is read and widgets
 * change. GTK's destroy signals own the memory: the shelf is deleted when its bar is destroyed, a
 * row when its box is.
 */
#include "webview/gtk/download_shelf.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <utility>

#include "webview/gtk/desktop_notification.h"
#include "webview/gtk/shell_palette.h"
#include "webview/gtk/show_in_folder.h"

namespace vorlan::webview::gtk {

// Shared by a download's display and its row: the row goes with its window, or when dismissed.
struct DownloadDisplay::State {
  DownloadRow* row = nullptr;                 // main thread; null once the row is gone
  std::atomic<bool> window_standing = false;  // any thread
  // Set by the first end, so that later ones are dropped. on_cancel reads it too, to ignore a
  // click made after the end was reported but before the main thread has shown it.
  std::atomic<bool> ended = false;
};

namespace {

constexpr char kShelfKey[] = "vorlan-download-shelf";
constexpr char kShelfClass[] = "vorlan-downloads";
// The most the shelf takes of the window's height before its list scrolls.
constexpr int kShelfMaxHeight = 220;

// Created by add_page_with_download_shelf and deleted by on_shelf_destroy. Signal handlers and the
// timer hold it as a raw pointer, so its address must not change while the bar stands.
struct Shelf {
  GtkWindow* window;
  GtkWidget* page;
  GtkWidget* bar = nullptr;   // the shelf as a whole: hidden while it shows nothing
  GtkWidget* list = nullptr;  // the rows, one under another
  // In the order of arrival, and not owned: on_row_destroy takes a row out before it is freed.
  std::vector<DownloadRow*> rows{};
  // The GLib source id, 0 when no timer runs. on_progress_tick sets it back to 0 when it stops
  // itself, else keep_reading_progress would take the dead timer for a running one.
  guint timer = 0;  // reads the progress while a row is receiving
};

}  // namespace

struct DownloadRow {
  Shelf* shelf;  // null once the shelf is destroyed, just before its rows
  // Outlives the row when the display or a queued end still holds it, which is why on_row_destroy
  // must clear the row pointer in it.
  std::shared_ptr<DownloadDisplay::State> state;
  std::filesystem::path chosen;
  // Emptied when the end is shown or the row destroyed, which releases whatever the callbacks
  // captured. Either function may be empty, as in a row for a lost download, so test before
  // calling.
  DownloadRowActions actions;
  GtkWidget* box = nullptr;
  GtkWidget* message = nullptr;
  GtkWidget* detail = nullptr;
  GtkWidget* bar = nullptr;
  GtkWidget* cancel = nullptr;
  GtkWidget* show = nullptr;
  GtkWidget* open = nullptr;
  GtkWidget* dismiss = nullptr;
  std::optional<DownloadProgress> shown{};  // what the progress said at its last redraw
  // Where the finished file lies; empty until show_end fills it in. The two buttons that use it
  // stay hidden until then.
  std::filesystem::path placed{};
  // True until show_end; the timer runs on while a row with a progress callback has this set.
  bool receiving = true;
};

namespace {

// The shelves of the windows that stand, in the order they were made. Main thread.
std::vector<Shelf*>& shelves() {
  static std::vector<Shelf*> all;
  return all;
}

// Downloads lost when the program last ended, for the first shelf made. Main thread.
std::vector<std::filesystem::path>& lost_downloads() {
  static std::vector<std::filesystem::path> all;
  return all;
}

std::string file_name(const std::filesystem::path& path) { return path.filename().string(); }

// An empty `name` leaves the accessible name as the toolkit made it.
void set_accessible(GtkWidget* widget, AtkRole role, const std::string& name) {
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  atk_object_set_role(accessible, role);
  if (!name.empty()) atk_object_set_name(accessible, name.c_str());
}

// Has a screen reader say `text` without moving the focus, where the toolkit's accessibility
// layer has the means.
void announce(GtkWidget* widget, const std::string& text) {
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  // The signal is looked up at run time because emitting one that the ATK type does not have would
  // log a warning instead of speaking.
  if (g_signal_lookup("announcement", ATK_TYPE_OBJECT) != 0) {
    g_signal_emit_by_name(accessible, "announcement", text.c_str());
  }
}

// Judges the theme by the brightness of its window background. A theme that does not define the
// colour counts as light.
bool dark_theme(GtkWidget* widget) {
  GdkRGBA background{};
  if (!gtk_style_context_lookup_color(gtk_widget_get_style_context(widget), "theme_bg_color",
                                      &background)) {
    return false;
  }
  // The weights add up to 1, so a grey keeps its own value: 0.2 on all three channels gives 0.2,
  // dark, and 0.9 gives 0.9, light. Green weighs most: pure green gives 0.7152 and counts as
  // light, pure red gives 0.2126 and counts as dark.
  return 0.2126 * background.red + 0.7152 * background.green + 0.0722 * background.blue < 0.5;
}

std::string shelf_css(const ShellPalette& colours) {
  const std::string shelf = std::string(".") + kShelfClass;
  // Puts the shelf's class before the selector, so that a style sheet added for the whole screen
  // leaves the page and the dialogs alone. The leading space in a selector matters: " label"
  // becomes ".vorlan-downloads label", a label inside the shelf, while "" styles the shelf itself.
  auto rule = [&](const std::string& selector, const std::string& body) {
    return shelf + selector + " {" + body + "}\n";
  };
  const std::string bg = colours.bg, fg = colours.fg, muted = colours.muted, line = colours.line,
                    border = colours.border, accent = colours.accent;
  return rule("", "background-color: " + bg + "; color: " + fg + "; border-top: 1px solid " + line +
                      ";") +
         rule(" .download", "padding: 8px 12px;") +
         rule(" .download + .download", "border-top: 1px solid " + line + ";") +
         rule(" label", "color: " + fg + ";") + rule(" label.detail", "color: " + muted + ";") +
         rule(" button",
              "background-image: none; background-color: transparent; color: " + fg +
                  "; border: 1px solid " + border +
                  "; border-radius: 8px; box-shadow: none; text-shadow: none; min-height: 32px; "
                  "padding: 2px 12px; outline-color: " +
                  fg + ";") +
         rule(" button:hover", "background-color: " + line + ";") +
         rule(" button:focus", "outline: 2px solid " + fg + "; outline-offset: 1px;") +
         rule(" button image", "color: " + fg + "; -gtk-icon-shadow: none;") +
         rule(" progressbar trough", "background-image: none; background-color: " + line +
                                         "; border: 1px solid " + border +
                                         "; border-radius: 4px; min-height: 8px;") +
         rule(" progressbar progress", "background-image: none; background-color: " + accent +
                                           "; border: none; border-radius: 4px; "
                                           "min-height: 8px; box-shadow: none;");
}

void style_shelf(GtkWidget* bar, GtkWindow* window) {
  GtkCssProvider* provider = gtk_css_provider_new();
  const std::string css = shelf_css(dark_theme(GTK_WIDGET(window)) ? kDarkPalette : kLightPalette);
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  // Once for the screen: every shelf's widgets carry the class, and the theme is the process's.
  static bool added = false;
  if (!added) {
    // Application priority ranks above the theme, so these colours win over the theme's own. The
    // screen keeps its own reference to the provider, so the one held here can be dropped below.
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(bar),
                                              GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    added = true;
  }
  g_object_unref(provider);
}

void show_progress(DownloadRow& row, const DownloadProgress& progress) {
  // The first call gets past this test because `shown` is still empty, so a download that has
  // received 0 bytes gets its text too.
  if (row.shown && row.shown->received == progress.received && row.shown->total == progress.total) {
    return;  // nothing new: nothing redrawn
  }
  row.shown = progress;
  const std::string text = progress_text(progress.received, progress.total);
  gtk_label_set_text(GTK_LABEL(row.detail), text.c_str());
  const auto fraction = progress_fraction(progress.received, progress.total);
  // Without a fraction there is no share to draw, so the bar moves by one pulse step instead. The
  // pulse comes with a change in the numbers, so a stalled download leaves the bar still.
  if (fraction) {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(row.bar), *fraction);
  } else {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(row.bar));
  }
  atk_object_set_description(gtk_widget_get_accessible(row.bar), text.c_str());
}

// Reads the progress of the shelf's receiving rows and ends the timer once no such row is left.
// The progress callbacks run inside the loop over `rows`, so they must not add or destroy a row.
gboolean on_progress_tick(gpointer data) {
  auto* shelf = static_cast<Shelf*>(data);
  bool any = false;
  for (DownloadRow* row : shelf->rows) {
    if (!row->receiving || !row->actions.progress) continue;
    any = true;
    show_progress(*row, row->actions.progress());
  }
  if (any) return G_SOURCE_CONTINUE;
  shelf->timer = 0;
  return G_SOURCE_REMOVE;
}

// One timer serves the whole shelf, however many downloads run; a call while it runs changes
// nothing.
void keep_reading_progress(Shelf& shelf) {
  if (shelf.timer != 0) return;
  shelf.timer = g_timeout_add(1000 / kProgressRedrawsPerSecond, on_progress_tick, &shelf);
}

void update_visibility(Shelf& shelf) { gtk_widget_set_visible(shelf.bar, !shelf.rows.empty()); }

// The first button of the shelf that takes the focus, if any.
GtkWidget* first_button(const Shelf& shelf) {
  // Rows go from oldest to newest. A receiving row offers Cancel, and after that is pressed,
  // nothing until its end; a saved one offers its folder button first, a failed one its dismiss
  // button.
  for (const DownloadRow* row : shelf.rows) {
    for (GtkWidget* button : {row->cancel, row->show, row->open, row->dismiss}) {
      if (gtk_widget_get_visible(button) && gtk_widget_get_sensitive(button)) return button;
    }
  }
  return nullptr;
}

void on_dismiss(GtkButton*, gpointer data) {
  auto* row = static_cast<DownloadRow*>(data);
  // Taken before the destroy below, since the row cannot be read after it.
  Shelf& shelf = *row->shelf;
  const bool had_focus = gtk_widget_is_ancestor(gtk_window_get_focus(shelf.window), row->box);
  gtk_widget_destroy(row->box);  // frees the row
  update_visibility(shelf);
  if (!had_focus) return;
  // The keyboard stays on the shelf while it shows something, and goes back to the page after.
  GtkWidget* next = first_button(shelf);
  gtk_widget_grab_focus(next != nullptr ? next : shelf.page);
}

void on_cancel(GtkButton*, gpointer data) {
  auto* row = static_cast<DownloadRow*>(data);
  if (!row->receiving || row->state->ended) return;
  // A second click cannot ask again. The row stays as it is until the end arrives through
  // DownloadDisplay::end, which also brings its final text.
  gtk_widget_set_sensitive(row->cancel, FALSE);
  if (row->actions.cancel) row->actions.cancel();
}

void on_action_failed(DownloadRow* row, const std::string& what, const std::string& why) {
  const std::string text = what + ": " + why;
  std::fprintf(stderr, "VORLAN: %s\n", text.c_str());
  gtk_label_set_text(GTK_LABEL(row->detail), text.c_str());
  gtk_widget_show(row->detail);
  announce(row->detail, text);
}

// Runs `act` on the row's file; a failure is shown on the row, if it is still there.
template <class Act>
void act_on_file(DownloadRow* row, const char* what, Act act) {
  // A failure may be reported after the row was dismissed, so the callback holds no row pointer.
  // Both tests are needed: the state may be gone, or still be held by the display with its row
  // already null. The report must come on the main thread, as it reads `row` and changes widgets.
  std::weak_ptr<DownloadDisplay::State> state = row->state;
  act(row->placed, [state, what = std::string(what)](const std::string& why) {
    const auto alive = state.lock();
    if (alive && alive->row != nullptr) on_action_failed(alive->row, what, why);
  });
}

void on_show(GtkButton*, gpointer data) {
  act_on_file(static_cast<DownloadRow*>(data), "The folder could not be shown", show_in_folder);
}

void on_open(GtkButton*, gpointer data) {
  act_on_file(static_cast<DownloadRow*>(data), "The file could not be opened", open_file);
}

void on_row_destroy(GtkWidget*, gpointer data) {
  auto* row = static_cast<DownloadRow*>(data);
  // An end already queued for the main thread finds null here and is told by notification instead
  // of touching a freed row.
  row->state->row = nullptr;
  // A row goes with its window, or dismissed once its end is shown: no later end is shown here.
  row->state->window_standing = false;
  // The shelf is null when the whole window goes: it was deleted first, and its list of rows with
  // it.
  if (row->shelf != nullptr) std::erase(row->shelf->rows, row);
  row->actions = {};
}

GtkWidget* button(const char* label, GCallback callback, DownloadRow* row) {
  GtkWidget* made = gtk_button_new_with_label(label);
  g_signal_connect(made, "clicked", callback, row);
  gtk_widget_set_valign(made, GTK_ALIGN_CENTER);
  return made;
}

// Builds a row in its receiving state: name, progress bar and Cancel, with the buttons for a
// finished download made now but hidden. The box owns the row, so the pointer returned is good
// until that box is destroyed.
DownloadRow* add_row(Shelf& shelf, const std::filesystem::path& chosen,
                     std::shared_ptr<DownloadDisplay::State> state, DownloadRowActions actions) {
  auto* row = new DownloadRow{&shelf, std::move(state), chosen, std::move(actions)};
  const std::string name = file_name(chosen);

  row->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_style_context_add_class(gtk_widget_get_style_context(row->box), "download");
  set_accessible(row->box, ATK_ROLE_LIST_ITEM, name);

  GtkWidget* top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  row->message = gtk_label_new(name.c_str());
  gtk_label_set_xalign(GTK_LABEL(row->message), 0);
  gtk_label_set_line_wrap(GTK_LABEL(row->message), TRUE);
  // A long name without spaces may break between any two characters. Together with the small width
  // in characters below, this keeps a file name from forcing the window wider.
  gtk_label_set_line_wrap_mode(GTK_LABEL(row->message), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_width_chars(GTK_LABEL(row->message), 10);
  gtk_label_set_max_width_chars(GTK_LABEL(row->message), 80);
  gtk_label_set_selectable(GTK_LABEL(row->message), FALSE);
  gtk_widget_set_hexpand(row->message, TRUE);
  gtk_box_pack_start(GTK_BOX(top), row->message, TRUE, TRUE, 0);
  row->dismiss = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(row->dismiss, "Dismiss");
  set_accessible(row->dismiss, ATK_ROLE_PUSH_BUTTON, "Dismiss");
  gtk_widget_set_valign(row->dismiss, GTK_ALIGN_START);
  g_signal_connect(row->dismiss, "clicked", G_CALLBACK(on_dismiss), row);
  gtk_box_pack_end(GTK_BOX(top), row->dismiss, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row->box), top, FALSE, FALSE, 0);

  row->bar = gtk_progress_bar_new();
  gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(row->bar), 0.1);
  set_accessible(row->bar, ATK_ROLE_PROGRESS_BAR, "Progress of " + name);
  gtk_box_pack_start(GTK_BOX(row->box), row->bar, FALSE, FALSE, 0);

  GtkWidget* bottom = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  row->detail = gtk_label_new("");
  gtk_style_context_add_class(gtk_widget_get_style_context(row->detail), "detail");
  gtk_label_set_xalign(GTK_LABEL(row->detail), 0);
  // Cuts a long path in its middle, so that its start and its last folder stay readable.
  gtk_label_set_ellipsize(GTK_LABEL(row->detail), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_width_chars(GTK_LABEL(row->detail), 6);
  gtk_widget_set_hexpand(row->detail, TRUE);
  gtk_box_pack_start(GTK_BOX(bottom), row->detail, TRUE, TRUE, 0);
  row->cancel = button("Cancel", G_CALLBACK(on_cancel), row);
  row->show = button("Show in folder", G_CALLBACK(on_show), row);
  row->open = button("Open", G_CALLBACK(on_open), row);
  for (GtkWidget* each : {row->cancel, row->show, row->open}) {
    gtk_box_pack_start(GTK_BOX(bottom), each, FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(row->box), bottom, FALSE, FALSE, 0);

  // The deletion hangs on the closure, not on the handler: GLib drops the closure after the
  // destroy handlers have run, so on_row_destroy and the teardown of the buttons still have a
  // valid row.
  g_signal_connect_data(
      row->box, "destroy", G_CALLBACK(on_row_destroy), row,
      [](gpointer data, GClosure*) { delete static_cast<DownloadRow*>(data); }, GConnectFlags{});
  gtk_box_pack_start(GTK_BOX(shelf.list), row->box, FALSE, FALSE, 0);
  gtk_widget_show_all(row->box);
  // Must follow gtk_widget_show_all, which would make these three visible again.
  gtk_widget_hide(row->dismiss);
  gtk_widget_hide(row->show);
  gtk_widget_hide(row->open);
  // From here on an end can reach the row. show_download hands out the display after this, so
  // another thread cannot find the state half set.
  row->state->row = row;
  row->state->window_standing = true;
  shelf.rows.push_back(row);
  update_visibility(shelf);
  return row;
}

// Turns a receiving row into a finished one, for good: the message becomes the end's text, and bar
// and Cancel go. Main thread.
void show_end(DownloadRow& row, const DownloadEnd& end) {
  row.receiving = false;
  row.actions = {};
  const std::string text = end_text(end, g_get_home_dir());
  gtk_label_set_text(GTK_LABEL(row.message), text.c_str());
  gtk_widget_hide(row.bar);
  gtk_widget_hide(row.cancel);
  using Kind = DownloadEnd::Kind;
  // In these three cases a file exists to open or to show; in the others the message alone tells
  // what happened and the detail line is hidden.
  const bool saved = end.kind == Kind::saved || end.kind == Kind::saved_beside ||
                     end.kind == Kind::saved_elsewhere;
  row.placed = end.placed;
  if (saved) {
    // For a file placed at /home/user/Downloads/a.pdf the line reads /home/user/Downloads, and the
    // tooltip gives the full path.
    gtk_label_set_text(GTK_LABEL(row.detail), end.placed.parent_path().c_str());
    gtk_widget_set_tooltip_text(row.detail, end.placed.c_str());
  }
  gtk_widget_set_visible(row.detail, saved);
  gtk_widget_set_visible(row.show, saved);
  gtk_widget_set_visible(row.open, saved);
  // The keyboard's place is kept: a focused Cancel hands the focus to the row's next button.
  const bool had_focus = gtk_widget_has_focus(row.cancel);
  gtk_widget_show(row.dismiss);
  if (had_focus) gtk_widget_grab_focus(saved ? row.show : row.dismiss);
  // The row was named after its file; a screen reader that comes back to it later now reads how
  // the download ended.
  atk_object_set_name(gtk_widget_get_accessible(row.box), text.c_str());
  announce(row.box, text);
}

// The end told where no shelf shows it.
void notify_end(const DownloadEnd& end) {
  const std::string text = end_text(end, g_get_home_dir());
  const std::string body = end.placed.empty() ? "" : end.placed.string();
  // Waits for the notification server on the calling thread. Its result is dropped, since there is
  // no further place to tell the end.
  notify_desktop(text, body);
}

struct EndOnMain {
  // Shared, so that the state survives if the display is dropped before the job runs.
  std::shared_ptr<DownloadDisplay::State> state;
  DownloadEnd end;
};

gboolean end_on_main(gpointer data) {
  const auto& job = *static_cast<EndOnMain*>(data);
  // Tested again because the row may have gone between the check in DownloadDisplay::end and this
  // call.
  if (job.state->row != nullptr) {
    show_end(*job.state->row, job.end);
  } else {
    notify_end(job.end);
  }
  return G_SOURCE_REMOVE;
}

// The window's own shelf, else the oldest one still standing, so that a download without a window
// of its own still gets a row. Null when no shelf stands.
Shelf* shelf_of(GtkWindow* window) {
  if (window != nullptr) {
    if (auto* shelf = static_cast<Shelf*>(g_object_get_data(G_OBJECT(window), kShelfKey))) {
      return shelf;
    }
  }
  return shelves().empty() ? nullptr : shelves().front();
}

void add_lost(Shelf& shelf, const std::filesystem::path& chosen) {
  // No DownloadDisplay is made for this state: the end is shown right here, and no later one can
  // come.
  auto state = std::make_shared<DownloadDisplay::State>();
  DownloadRow* row = add_row(shelf, chosen, state, {});
  state->ended = true;
  show_end(*row, {.kind = DownloadEnd::Kind::not_saved,
                  .chosen = chosen,
                  .placed = {},
                  .reason = std::string(kProgramEndedReason)});
}

// F6 takes the keyboard from the page to the shelf and back, as browsers go between their panes.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* shelf = static_cast<Shelf*>(data);
  // FALSE passes the key on, so the page still gets F6 while the shelf is hidden or has no button
  // to focus.
  if (event->keyval != GDK_KEY_F6 || !gtk_widget_get_visible(shelf->bar)) return FALSE;
  GtkWidget* focus = gtk_window_get_focus(shelf->window);
  if (focus != nullptr && gtk_widget_is_ancestor(focus, shelf->bar)) {
    gtk_widget_grab_focus(shelf->page);
    return TRUE;
  }
  GtkWidget* target = first_button(*shelf);
  if (target == nullptr) return FALSE;
  gtk_widget_grab_focus(target);
  return TRUE;
}

void on_shelf_destroy(GtkWidget*, gpointer data) {
  auto* shelf = static_cast<Shelf*>(data);
  // The timer holds the shelf as a raw pointer and would otherwise fire on freed memory.
  if (shelf->timer != 0) g_source_remove(shelf->timer);
  // The rows are destroyed after the shelf that holds them.
  for (DownloadRow* row : shelf->rows) row->shelf = nullptr;
  std::erase(shelves(), shelf);
  delete shelf;
}

}  // namespace

void DownloadDisplay::end(DownloadEnd end) {
  // The exchange is atomic, so when two threads report an end at once, one of them goes on and the
  // other returns.
  if (state_->ended.exchange(true)) return;
  if (state_->window_standing) {
    // A caller that already owns the main context has the end shown before this returns; for
    // another thread it is queued. The last argument frees the job after it has run.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, end_on_main,
                               new EndOnMain{state_, std::move(end)},
                               [](gpointer data) { delete static_cast<EndOnMain*>(data); });
  } else {
    notify_end(end);
  }
}

void add_page_with_download_shelf(GtkWindow* window, GtkWidget* page,
                                  std::optional<std::pair<int, int>> minimum) {
  auto* shelf = new Shelf{.window = window, .page = page};
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Set on the column, not on the page, so that page and shelf share it: at a minimum height of
  // 600, a shelf at its full 220 leaves the page 380 and the window need not grow.
  if (minimum) gtk_widget_set_size_request(column, minimum->first, minimum->second);
  gtk_widget_set_vexpand(page, TRUE);
  gtk_box_pack_start(GTK_BOX(column), page, TRUE, TRUE, 0);

  shelf->bar = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(shelf->bar), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  // Lets the shelf grow with its rows up to kShelfMaxHeight and scroll from there on. Without it
  // the scrolled window would not ask for the height of its content.
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(shelf->bar), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(shelf->bar), kShelfMaxHeight);
  gtk_style_context_add_class(gtk_widget_get_style_context(shelf->bar), kShelfClass);
  shelf->list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  set_accessible(shelf->list, ATK_ROLE_LIST, "Downloads");
  gtk_container_add(GTK_CONTAINER(shelf->bar), shelf->list);
  gtk_box_pack_end(GTK_BOX(column), shelf->bar, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), column);
  // Keeps a gtk_widget_show_all on the window from showing an empty shelf; update_visibility
  // decides instead. Such a call then skips the bar's children too, so the list is shown by hand.
  gtk_widget_set_no_show_all(shelf->bar, TRUE);
  gtk_widget_show(shelf->list);
  style_shelf(shelf->bar, window);

  g_object_set_data(G_OBJECT(window), kShelfKey, shelf);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), shelf);
  g_signal_connect(shelf->bar, "destroy", G_CALLBACK(on_shelf_destroy), shelf);
  shelves().push_back(shelf);
  // Comes last, as it adds rows to the finished shelf. The exchange empties the waiting list, so a
  // second window does not show the same losses again.
  for (const auto& chosen : std::exchange(lost_downloads(), {})) add_lost(*shelf, chosen);
}

// Without any shelf the display is still returned, with no row and `window_standing` false, so its
// end goes straight to a notification. The actions are then dropped unused.
std::shared_ptr<DownloadDisplay> show_download(GtkWindow* window,
                                               const std::filesystem::path& chosen,
                                               DownloadRowActions actions) {
  auto state = std::make_shared<DownloadDisplay::State>();
  if (Shelf* shelf = shelf_of(window)) {
    add_row(*shelf, chosen, state, std::move(actions));
    keep_reading_progress(*shelf);
  }
  return std::make_shared<DownloadDisplay>(std::move(state));
}

void show_lost_downloads(const std::vector<std::filesystem::path>& chosen) {
  Shelf* shelf = shelf_of(nullptr);
  for (const auto& each : chosen) {
    if (shelf != nullptr) {
      add_lost(*shelf, each);
    } else {
      // Kept until add_page_with_download_shelf makes a shelf, so this may be called before the
      // first window exists.
      lost_downloads().push_back(each);
    }
  }
}

}  // namespace vorlan::webview::gtk
