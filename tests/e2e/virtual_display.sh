#!/usr/bin/env bash
# Runs a command under a virtual display of its own and ends with the command's exit code.
#
#   virtual_display.sh <command> [<argument>...]
#
# The server picks a free display number itself and writes it once it takes connections
# (-displayfd), so parallel runs never race for a number. Clients need the cookie of an authority
# file of the run's own.
#
# xvfb-run is not used for this: it learns that the server is ready from the server's SIGUSR1,
# which the server sends again each time it resets after its last client has gone. One such signal
# arriving while xvfb-run removes its temporary folder makes it end with exit code 5 instead of the
# command's, and leaves the server running.
#
# The server never resets (-noreset). By default it resets each time its last client has gone, and
# a reset drops every connection not yet set up: a client that connects just as another one leaves
# (the program starting while the dialog driver's xdotool looks for windows) then fails with
# "cannot open display", the more often the busier the machine.
set -uo pipefail

folder=$(mktemp -d)
server=
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$folder"
}
trap stop_server EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

export XAUTHORITY=$folder/Xauthority
: >"$XAUTHORITY"
# An entry for this machine (family "local") without a display number serves whatever number the
# server picks.
hex() { printf %s "$1" | od -An -tx1 | tr -d ' \n'; }
host=$(uname -n)
printf '0100 %04x %s 0000  0012 %s 0010 %s\n' "${#host}" "$(hex "$host")" \
  "$(hex MIT-MAGIC-COOKIE-1)" "$(mcookie)" |
  xauth -q -f "$XAUTHORITY" nmerge -

mkfifo "$folder/ready"
Xvfb -displayfd 3 -noreset -screen 0 1600x1000x24 -nolisten tcp -auth "$XAUTHORITY" \
  3>"$folder/ready" >/dev/null 2>&1 &
server=$!
number=
read -r -t 60 number <"$folder/ready"
if ! [[ $number =~ ^[0-9]+$ ]]; then
  echo "virtual_display: the display server did not start" >&2
  exit 1
fi

DISPLAY=:$number "$@"
