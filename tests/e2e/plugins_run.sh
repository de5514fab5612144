#!/usr/bin/env bash
# Runs one scenario of the plugins' harness under a virtual display and a session bus of its own,
# in a fresh temporary folder, and checks what a person would see:
#   notify     a notification server on the bus; dbus-monitor must see the Notify call with its
#              title and body
#   notify_stalled  a notification server that never answers (fake_notification_server, beside the
#              harness): it must get the notification's title and body cut to their room
#   notify_activated  no notification server runs, but the bus starts one on demand (the
#              fake_notification_server, answering, installed as the bus's activatable service): the
#              plugin starts and the notification reaches the server that the bus started
#   activation_stalled  the server that the bus starts never takes its name: start-up waits no
#              longer than the plugin's own bound (5 s, not the bus's), then the notification
#              plugin does not start, with its line, and the other two do
#   slow_server  a notification server (fake_notification_server --slow-start) that answers the
#              plugin's first start-up call after 3 s and never its second: start-up waits no more
#              than the plugin's bound (5 s) in all, then the notification plugin does not start,
#              with its line, and the other two do
#   no_server  no notification server, and none that the bus could start: the notification plugin
#              does not start, with its line on standard error, and the other two do
#   files      the save dialog driven with xdotool: a path typed and confirmed over an existing file,
#              a screenshot of the dialog over the window, a second dialog cancelled; the files
#              written and those that must not be
#   kernel_file  the page proposes /proc/self/oom_score_adj, the user saves and confirms the
#              replacement; the shell's OOM score stays as it was
#   dialogs    confirm, message and open, granted here, answered with keys
#   sent_escapes  six save dialogs in a row, each cancelled with an Escape sent to its window (as
#              automation tools send keys), then a seventh saved to a typed path
#   window_gone  the window closed while its save dialog is open: the dialog goes with it
#   ungranted  alert, confirm and Notification in a page without the grants (with a server)
#
#   plugins_run.sh <harness> <scenario>
# With VORLAN_E2E_KEEP set to a folder, the screenshots are copied there.
set -uo pipefail

if [ "${1:-}" = "--inside" ]; then
  shift
  harness=$1 scenario=$2
  cd "$VORLAN_E2E_DIR" || exit 1
  fake=$(dirname "$harness")/fake_notification_server
  case $scenario in
    notify | ungranted) server=(/usr/lib/notification-daemon/notification-daemon) ;;
    notify_stalled) server=("$fake") ;;
    slow_server) server=("$fake" --slow-start) ;;
    *) server=() ;;
  esac
  if [ ${#server[@]} -gt 0 ]; then
    "${server[@]}" >daemon.log 2>&1 &
    daemon=$!
    dbus-monitor --session "interface='org.freedesktop.Notifications',member='Notify'" \
      >monitor.log 2>&1 &
    monitor=$!
    owned=0
    for _ in $(seq 50); do
      dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
        grep -q 'boolean true' && owned=1 && break
      sleep 0.1
    done
    [ "$owned" = 1 ] || echo "plugins_run: the notification server took no name in 5 s" >&2
  fi
  if [ "$scenario" = notify_activated ]; then
    # Only the plugin's call may bring the server up.
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications |
      grep -q 'boolean false' || echo "plugins_run: a notification server runs already" >daemon.log
  fi
  "$harness" "$scenario" >output 2>&1 &
  app=$!

  # Answers the dialog with that title as a person would (drive_save_dialog.sh); a dialog that
  # never appears or never goes fails the run.
  driver=$(dirname "$(realpath "$0")")/drive_save_dialog.sh
  drove=0
  answer() {
    "$driver" --while "$app" "$@" || drove=1
  }
  if [ "$scenario" = dialogs ]; then
    answer "Delete the draft" Return
    answer "Delete the photo" Escape
    answer "Report sent" Return
    # The typed location is completed as it is typed: it is typed once the dialog has read its
    # folder, and Return follows once the completion has settled.
    answer "Open a report" pause ctrl+l "type:$VORLAN_E2E_DIR/out/report.csv" pause Return
  fi
  if [ "$scenario" = sent_escapes ]; then
    for round in 1 2 3 4 5 6; do answer "Save copy $round" sent:Escape; done
    answer "Save the report" pause ctrl+a "type:$VORLAN_E2E_DIR/out/escaped.csv" pause Return
  fi
  if [ "$scenario" = kernel_file ]; then
    answer "Save the settings" Return question Return
  fi
  if [ "$scenario" = files ]; then
    # A person saves the report over the file that is there already, confirming the replacement
    # (the question takes the keyboard; Return answers its default, Replace). No window manager
    # places the dialog: it is moved off the window's corner so that both show.
    answer --move 480 240 "Save the field report" shot:dialog.png pause ctrl+a \
      "type:$VORLAN_E2E_DIR/out/report.csv" pause Return question shot:confirm.png Return
    answer "Save a copy" Escape
  fi
  wait $app
  code=$?
  if [ "$code" = 0 ] && [ "$drove" != 0 ]; then code=1; fi
  if [ "$scenario" = notify ]; then
    # The monitor writes what the bus carried in its own time: until it has the whole call.
    whole=0
    for _ in $(seq 100); do
      awk '/member=Notify/ { open = 1 } open && /^   int32 / { calls++; open = 0 }
           END { exit calls < 1 }' monitor.log && whole=1 && break
      sleep 0.1
    done
    [ "$whole" = 1 ] || echo "plugins_run: the bus monitor showed no whole Notify call in 10 s" >&2
  fi
  [ -n "${monitor:-}" ] && kill "$monitor"
  [ -n "${daemon:-}" ] && kill "$daemon"
  exit $code
fi

harness=$(realpath "$1") scenario=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_CACHE_HOME=$scratch/cache \
  XDG_CONFIG_HOME=$scratch/config VORLAN_E2E_DIR=$scratch
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$scratch/out"
printf 'old' >"$scratch/out/report.csv"
export NO_AT_BRIDGE=1 GTK_USE_PORTAL=0

# These scenarios' bus starts services from one folder of the run's own, whatever the machine has
# installed: there the fake server answering (notify_activated) or hanging (activation_stalled), or
# nothing (no_server).
bus=()
case $scenario in
  notify_activated | activation_stalled | no_server)
    mkdir -p "$scratch/services"
    cat >"$scratch/bus.conf" <<EOF
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$scratch/services</servicedir>
  <!-- A server that never takes its name is given up by the plugin, long before the bus. -->
  <limit name="service_start_timeout">120000</limit>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    bus=(--config-file="$scratch/bus.conf")
    ;;
esac
server_options=
case $scenario in
  notify_activated) server_options=--answer ;;
  activation_stalled) server_options=--take-no-name ;;
esac
if [ -n "$server_options" ]; then
  cat >"$scratch/services/org.freedesktop.Notifications.service" <<EOF
[D-BUS Service]
Name=org.freedesktop.Notifications
Exec="$(dirname "$harness")/fake_notification_server" $server_options --log "$scratch/daemon.log"
EOF
fi

"$(dirname "$0")/virtual_display.sh" dbus-run-session "${bus[@]}" -- \
  "$0" --inside "$harness" "$scenario"
code=$?
cat "$scratch/output"
if [ -n "${VORLAN_E2E_KEEP:-}" ]; then
  mkdir -p "$VORLAN_E2E_KEEP"
  cp "$scratch"/*.png "$VORLAN_E2E_KEEP"/ 2>/dev/null
fi

problems=()
[ "$code" = 0 ] || problems+=("the harness ended with exit code $code")
grep -q "^PASS $scenario" "$scratch/output" || problems+=("no PASS line")
case $scenario in
  notify)
    grep -A12 'member=Notify' "$scratch/monitor.log" >"$scratch/notify.txt"
    head -n 9 "$scratch/notify.txt"
    grep -qF 'string "Field report saved"' "$scratch/notify.txt" ||
      problems+=("the server never got the title")
    # This server reads markup in bodies: the page's text reaches it escaped, to be shown as
    # the page wrote it.
    grep -qF 'string "Unit 7: pump &lt;b&gt;station&lt;/b&gt; &amp; valve"' "$scratch/notify.txt" ||
      problems+=("the server never got the body")
    # Without an icon of its own, the notification carries the application's (its windows' icon).
    grep -qE 'string "(image-data|image_data|icon_data)"' "$scratch/notify.txt" ||
      problems+=("the notification came without the application's icon")
    ;;
  notify_stalled)
    cat "$scratch/daemon.log"
    # The first notification, cut to 64 and 256 characters; 32 more wait; the rest never reach it.
    grep -qF "Notify title=$(printf 'T%.0s' $(seq 63))… body_characters=256 body_end=xxxxxxx…" \
      "$scratch/daemon.log" || problems+=("the server did not get the title and body cut")
    [ "$(grep -c '^Notify' "$scratch/daemon.log")" = 33 ] ||
      problems+=("the server did not get exactly 33 notifications")
    ;;
  notify_activated)
    cat "$scratch/daemon.log"
    [ "$(head -n 1 "$scratch/daemon.log")" = "started by the session bus: yes" ] ||
      problems+=("the bus did not start the notification server")
    grep -qxF "Notify title=Field report saved body_characters=19 body_end=finished" \
      "$scratch/daemon.log" || problems+=("the server that the bus started never got the notification")
    ;;
  activation_stalled)
    [ "$(head -n 1 "$scratch/daemon.log")" = "started by the session bus: yes" ] ||
      problems+=("the bus did not start the notification server")
    # The plugin's own wait ended it (the bus's, of 120 s, says "timed out").
    grep -qxF "VORLAN: the notification plugin did not start and is turned off: no notification server answers on the session bus: Timeout was reached" \
      "$scratch/output" || problems+=("no start-up line for the notification plugin's timeout")
    [ "$(grep -c 'did not start' "$scratch/output")" = 1 ] ||
      problems+=("another plugin did not start")
    ;;
  slow_server)
    cat "$scratch/daemon.log"
    # The first call was answered in time and the second asked: the bound is on the whole wait.
    [ "$(grep '^asked' "$scratch/daemon.log" | tr '\n' ' ')" = \
      "asked GetServerInformation asked GetCapabilities " ] ||
      problems+=("the server was not asked both start-up calls")
    grep -qxF "VORLAN: the notification plugin did not start and is turned off: no notification server answers on the session bus: Timeout was reached" \
      "$scratch/output" || problems+=("no start-up line for the notification plugin's timeout")
    [ "$(grep -c 'did not start' "$scratch/output")" = 1 ] ||
      problems+=("another plugin did not start")
    # The plugin stops at 5 s of its own clock; waiting on each call in full takes 3 s + 5 s. The
    # margin is for a loaded machine.
    waited=$(sed -n 's/^START notification waited \([0-9]*\) ms$/\1/p' "$scratch/output")
    [ -n "$waited" ] && [ "$waited" -lt 7000 ] ||
      problems+=("start-up waited ${waited:-?} ms for the notification server, not at most 5 s")
    ;;
  no_server)
    grep -qF "VORLAN: the notification plugin did not start and is turned off: no notification server answers on the session bus: " \
      "$scratch/output" || problems+=("no start-up line for the notification plugin")
    [ "$(grep -c 'did not start' "$scratch/output")" = 1 ] ||
      problems+=("another plugin did not start")
    ;;
  files)
    [ -f "$scratch/dialog.png" ] || problems+=("no screenshot of the save dialog")
    [ "$(cat "$scratch/victim.txt")" = "keep me" ] ||
      problems+=("the file behind the planted link was written")
    [ "$(cat "$scratch/second-name.csv")" = "old" ] ||
      problems+=("the other name of the replaced file was written")
    [ "$(ls "$scratch/out")" = "report.csv" ] ||
      problems+=("files other than the chosen one in out/: $(ls "$scratch/out" | tr '\n' ' ')")
    [ -z "$(ls "$HOME")" ] || problems+=("files were made in HOME: $(ls "$HOME")")
    ;;
esac

if [ ${#problems[@]} -gt 0 ]; then
  for problem in "${problems[@]}"; do echo "plugins_run: $scenario: $problem"; done
  exit 1
fi
echo "plugins_run: $scenario passed"
