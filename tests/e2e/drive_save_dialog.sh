#!/usr/bin/env bash
# Answers the save dialog the way a person does: waits for the window with the given title, then
# types a path into it and presses Return, or presses Escape. With a third argument the screen is
# captured into that file once the dialog is up.
#
#   drive_save_dialog.sh <dialog title> <path to save to | cancel> [<screenshot file>]
set -euo pipefail
title=$1 answer=$2 shot=${3:-}

window=$(timeout 30 xdotool search --sync --onlyvisible --name "^${title}\$" | head -n 1)
xdotool windowfocus --sync "$window"
sleep 0.5  # the dialog draws its widgets after it is mapped
if [ -n "$shot" ]; then import -window root "$shot"; fi
if [ "$answer" = cancel ]; then
  xdotool key --window "$window" Escape
else
  xdotool key --window "$window" ctrl+a
  xdotool type --window "$window" "$answer"
  xdotool key --window "$window" Return
fi
