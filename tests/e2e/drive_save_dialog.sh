#!/usr/bin/env bash
# Answers a dialog the way a person does: waits for the window with the given title, focuses it,
# sends the steps as real key strokes, then waits until the dialog has gone. Exits non-zero when
# the dialog never appears or never goes.
#
#   drive_save_dialog.sh [--while <pid>] [--move <x> <y>] <dialog title> <step>...
#
# Steps: a key name for xdotool (Escape, Return, ctrl+a), pressed and released; "sent:<key>", the
# key down for a fifth of a second, sent to the dialog's window as automation tools send keys
# (xdotool --window); "held:<key>:<pid>", the key held down for a second, long enough to repeat,
# while the process <pid> is busy (stopped after the press), so that the repeats reach it together
# and the release only after them;
# "type:<text>"; "pause" (half a second, for the folders the dialog reads to settle, before and
# after a location is typed); "question" (waits for the question the dialog asks over itself, such
# as whether to replace a file, and focuses it); "shot:<file>" (the screen captured into that
# file). With --move the dialog is moved there first (no window manager places it). Each wait gives
# up after 30 seconds (100 for the dialog to appear when --while names its program), or as soon as
# the process named by --while has ended.
#
# The other keys go through XTEST to the focused window. A key sent to a window is pressed
# through XTEST while that window has the focus, and released by XSendEvent to the window once it
# has lost it: a dialog that went on the press leaves the key down in the server, repeating.
set -euo pipefail

owner=
move=()
while true; do
  case ${1:-} in
    --while) owner=$2 && shift 2 ;;
    --move) move=("$2" "$3") && shift 3 ;;
    *) break ;;
  esac
done
title=$1
shift

# Runs the check until it holds, for the given seconds at most; fails at once when the owner has
# ended, as its windows went with it.
why=
await() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    if [ -n "$owner" ] && ! kill -0 "$owner" 2>/dev/null; then
      why=" (its program has ended)"
      return 1
    fi
    sleep 0.1
  done
  why=" (in $seconds seconds)"
  return 1
}

# The shown windows whose title matches the pattern, one id a line. xdotool stops at the first
# window that is destroyed while it reads it (another program's, on a busy display) with an X
# error and a partial list; such a list is taken again, never read as the whole one.
shown_titled() {
  local listed
  for _ in $(seq 50); do
    listed=$(xdotool search --onlyvisible --name "$1" 2>&1) || true
    case $listed in
      *"X Error"*) continue ;;
      *) grep -x '[0-9]\+' <<<"$listed" || true; return 0 ;;
    esac
  done
  return 1
}
shown() {
  window=$(shown_titled "^${title}\$" | head -n 1)
  [ -n "$window" ]
}
gone() {
  local listed
  listed=$(shown_titled "^${title}\$") && ! grep -qx "$window" <<<"$listed"
}
# The keys go to the window that has the input focus: this one, once the server says so.
focused() {
  timeout 5 xdotool windowfocus --sync "$1" 2>/dev/null && [ "$(xdotool getwindowfocus)" = "$1" ]
}
# GTK asks its questions in an untitled window over the dialog (WM_TRANSIENT_FOR); one asked after
# another is a new window, never the one answered before, which may not have gone yet.
answered=
asked() {
  local over candidate
  over=$(printf '# 0x%x' "$window")
  for candidate in $(shown_titled '^$'); do
    [ "$candidate" = "$answered" ] && continue
    if xprop -id "$candidate" WM_TRANSIENT_FOR 2>/dev/null | grep -q "${over}\$"; then
      question=$candidate
      return 0
    fi
  done
  return 1
}

# Starting a program on the engine beside other such runs can take most of a minute: with an
# owner, its own end bounds the wait for the dialog.
appear=30
[ -n "$owner" ] && appear=100
window=
if ! await "$appear" shown; then
  echo "drive_save_dialog: the dialog \"$title\" never appeared$why" >&2
  exit 1
fi
if [ ${#move[@]} -gt 0 ]; then xdotool windowmove --sync "$window" "${move[@]}"; fi
if ! await 30 focused "$window"; then
  echo "drive_save_dialog: the dialog \"$title\" never took the keyboard focus$why" >&2
  exit 1
fi
for step in "$@"; do
  case $step in
    type:*) xdotool type "${step#type:}" ;;
    shot:*) import -window root "${step#shot:}" ;;
    sent:*)
      # Down as long as a person's press lasts.
      xdotool keydown --window "$window" "${step#sent:}"
      sleep 0.2
      xdotool keyup --window "$window" "${step#sent:}"
      ;;
    held:*)
      spec=${step#held:} key=${spec%%:*} pid=${spec#*:}
      # Pressed before the process stops: stopped inside one of its short grabs of the display
      # server, it would keep every other client, xdotool too, waiting for the server until it
      # went on. Nothing asks the server anything while it is stopped.
      xdotool keydown "$key"
      kill -STOP "$pid"
      trap 'kill -CONT "$pid"; xdotool keyup "$key"' EXIT
      sleep 1  # the server's key repeat is a matter of time: a second gives it several repeats
      kill -CONT "$pid"
      trap - EXIT
      xdotool keyup "$key"
      ;;
    # The dialog reads folders in the program's background (its own once shown, then the typed
    # location's for completion); nothing outside shows when that is done, and keys pressed
    # before then act on a location still changing.
    pause) sleep 0.5 ;;
    question)
      answered=${question:-}
      question=
      if ! await 30 asked || ! await 30 focused "$question"; then
        echo "drive_save_dialog: the dialog \"$title\" never asked its question$why" >&2
        exit 1
      fi
      ;;
    *) xdotool key "$step" ;;
  esac
done

await 30 gone && exit 0
echo "drive_save_dialog: the dialog \"$title\" is still shown after its answer$why" >&2
exit 1
