#!/usr/bin/env bash
# Runs one scenario of shell_e2e.py inside a virtual display and a session bus of its own.
here=$(dirname "$0")
exec "$here/virtual_display.sh" dbus-run-session -- /usr/bin/python3 "$here/shell_e2e.py" "$@"
