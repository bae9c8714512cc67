#!/usr/bin/env bash
# Measures the window under Xvfb: time from the process start to the first
# editor frame, the CPU the program uses while it sits idle for ten seconds,
# and its peak memory. Usage: tools/measure-window.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
data=$(mktemp -d)
cp data/VEK.14 data/VEK.15 data/vek.ini "$data/"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$data"' EXIT
sleep 1
DISPLAY=$display SDL_AUDIODRIVER=dummy VEKPAINT_REPORT_START=1 \
  /usr/bin/time -f 'cpu %U user %S system seconds, peak memory %M KiB, wall %e s' \
  timeout -s TERM "$seconds" "$build/vekpaint" --data "$data" 2>&1 | grep -E 'first editor frame|cpu ' || true
