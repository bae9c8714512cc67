#!/usr/bin/env bash
# Measures the window under Xvfb (1280x1024), one run per screen:
#   - the time from the process start to the first editor frame,
#   - the CPU the program uses while it sits idle on the editor, the help page
#     and the network code entry (per cent of one core over SECONDS),
#   - the longest wait from a change of the screen to the frame that shows it,
#   - the peak memory (VmHWM) of the window.
# Usage: tools/measure-window.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
binary=$build/vekpaint
[ -x "$binary" ] || { echo "measure-window: no $binary (build it first)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "measure-window: Xvfb is needed (apt-get install xvfb)" >&2; exit 1; }

work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
# -noreset: the server stays as it is when one measured program leaves and the
# next one connects, instead of starting over in between.
Xvfb "$display" -noreset -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
ticks=$(getconf CLK_TCK)

# cpu_ticks PID: user + system time of the process so far, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# measure NAME SETTLE SCRIPT: starts the window with the scenario SCRIPT (in
# the window it plays on the real clock), waits SETTLE seconds for the screen
# to be reached, then counts the CPU for SECONDS of idling.
measure() {
  local name=$1 settle=$2 script=$3
  local data=$work/$name
  mkdir -p "$data"
  cp data/VEK.14 data/VEK.15 data/vek.ini "$data/"
  printf '%s\nwait 600\n' "$script" >"$data/script.txt"
  DISPLAY=$display SDL_AUDIODRIVER=dummy VEKPAINT_REPORT_START=1 VEKPAINT_REPORT_FRAMES=1 \
    "$binary" --data "$data" --script "$data/script.txt" >"$data/out.txt" 2>&1 &
  local pid=$!
  sleep "$settle"
  local before after
  before=$(cpu_ticks $pid)
  sleep "$seconds"
  after=$(cpu_ticks $pid)
  local peak
  peak=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  kill -TERM $pid
  wait $pid || true
  local start frames
  start=$(sed -n 's/.*first editor frame after \([0-9.]*\) ms.*/\1/p' "$data/out.txt")
  frames=$(sed -n 's/.*vekpaint: \(.* frames.*\)/\1/p' "$data/out.txt")
  awk -v n="$name" -v b="$before" -v a="$after" -v t="$ticks" -v s="$seconds" -v p="$peak" \
      -v st="$start" -v f="$frames" \
    'BEGIN { printf "%-20s idle CPU %.2f %% of a core, peak memory %.1f MB, first editor frame %s ms; %s\n",
             n, (a - b) * 100 / t / s, p / 1024, st, f }'
}

measure editor 2 "wait 0.5"
measure help-page 3 "wait 1
key F1"
measure network-code-entry 4 "wait 1
click 560 100
wait 0.5
click 340 106
wait 0.5
click 454 130"
