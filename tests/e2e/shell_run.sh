#!/usr/bin/env bash
# Runs one scenario of shell_e2e.py inside a virtual display and a session bus of its own. A server
# number picked at random keeps parallel tests from racing for the same display.
exec xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1600x1000x24" \
  dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/shell_e2e.py" "$@"
