#!/usr/bin/env bash
# Answers a dialog the way a person does: waits for the window with the given title, focuses it,
# sends the steps as real key strokes, then waits until the dialog has gone. Exits non-zero when
# the dialog never appears or never goes.
#
#   drive_save_dialog.sh [--move <x> <y>] <dialog title> <step>...
#
# Steps: a key name for xdotool (Escape, Return, ctrl+a), pressed and released; "held:<key>:<pid>",
# the key held down for a second, long enough to repeat, while the process <pid> is busy (stopped),
# so that the press and its repeats reach it together; "type:<text>"; "pause" (half a second, for
# the dialog to settle); "shot:<file>" (the screen captured into that file). With --move the dialog
# is moved there first (no window manager places it).
#
# The keys go through XTEST to the focused window, never with --window: a key sent to a window
# goes by XSendEvent, and when its press closes the dialog the release finds the window gone, so
# the server never sees the key released and its key repeat answers the next dialog.
set -euo pipefail

move=()
if [ "${1:-}" = --move ]; then
  move=("$2" "$3")
  shift 3
fi
title=$1
shift

visible() {
  xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | grep -qx "$1"
}

window=
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1) || true
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "drive_save_dialog: the dialog \"$title\" never appeared" >&2
  exit 1
fi

if [ ${#move[@]} -gt 0 ]; then xdotool windowmove --sync "$window" "${move[@]}"; fi
sleep 0.5  # the dialog draws its widgets after it is mapped; keys sent meanwhile go astray
xdotool windowfocus --sync "$window"
for step in "$@"; do
  case $step in
    type:*) xdotool type "${step#type:}" ;;
    shot:*) import -window root "${step#shot:}" ;;
    held:*)
      spec=${step#held:} key=${spec%%:*} pid=${spec#*:}
      kill -STOP "$pid"
      trap 'xdotool keyup "$key"; kill -CONT "$pid"' EXIT
      xdotool keydown "$key"
      sleep 1
      xdotool keyup "$key"
      kill -CONT "$pid"
      trap - EXIT
      ;;
    pause) sleep 0.5 ;;
    *) xdotool key "$step" ;;
  esac
done

for _ in $(seq 300); do
  visible "$window" || exit 0
  sleep 0.1
done
echo "drive_save_dialog: the dialog \"$title\" is still shown after its answer" >&2
exit 1
