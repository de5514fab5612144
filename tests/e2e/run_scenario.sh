#!/usr/bin/env bash
# Runs one scenario of the end-to-end harness under a virtual display and a session bus of its own,
# with HOME and the XDG folders (so the engine's profile) in a fresh temporary folder, and checks
# its exit code and, when given, a text that its output must contain. Scenarios joined by commas
# run one after the other in the same folders, each with the same expectations.
#
#   run_scenario.sh [--no-display] <harness> <scenario>[,<scenario>...] <expected exit code>
#                   [<expected text>]
set -uo pipefail

display=yes
if [ "${1:-}" = "--no-display" ]; then
  display=no
  shift
fi
harness=$1 scenarios=$2 expected_code=$3 expected_text=${4:-}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_CACHE_HOME=$scratch/cache \
  XDG_CONFIG_HOME=$scratch/config
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"
export NO_AT_BRIDGE=1 GTK_USE_PORTAL=0

IFS=, read -ra scenario_list <<<"$scenarios"
for scenario in "${scenario_list[@]}"; do
  if [ "$display" = yes ]; then
    "$(dirname "$0")/virtual_display.sh" dbus-run-session -- "$harness" "$scenario" \
      >"$scratch/output" 2>&1
    code=$?
  else
    env -u DISPLAY -u WAYLAND_DISPLAY "$harness" "$scenario" >"$scratch/output" 2>&1
    code=$?
  fi
  cat "$scratch/output"

  if [ "$code" != "$expected_code" ]; then
    echo "run_scenario: $scenario ended with exit code $code, expected $expected_code"
    exit 1
  fi
  if [ -n "$expected_text" ] && ! grep -qF -- "$expected_text" "$scratch/output"; then
    echo "run_scenario: the output of $scenario lacks: $expected_text"
    exit 1
  fi
  echo "run_scenario: $scenario passed"
done
