#!/usr/bin/env bash
# Builds Vekpaint and starts it in its per-user data directory
# ($XDG_DATA_HOME/vekpaint, by default ~/.local/share/vekpaint), which is
# filled with the shipped files the first time. Arguments go to vekpaint;
# file names in them are taken from the directory run.sh is started in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Only what building and running needs; tools/test.sh adds the test tools.
(cd "$root" && bash tools/install-deps.sh run)
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target vekpaint
# The same start as the installed program's: tools/vekpaint-launch.sh runs
# the program in the per-user directory, which the program fills from the
# source tree's data/.
VEKPAINT_BINARY="$root/build/vekpaint" exec sh "$root/tools/vekpaint-launch.sh" "$@"
