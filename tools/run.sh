#!/usr/bin/env bash
# Builds Vekpaint and starts it in its per-user data directory
# ($XDG_DATA_HOME/vekpaint, by default ~/.local/share/vekpaint), which is
# filled with the shipped files the first time. Arguments go to vekpaint.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what building and running needs; tools/test.sh adds the test tools.
bash tools/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target vekpaint
# The same start as the installed program's: tools/vekpaint-launch.sh fills
# the per-user directory and runs the program there.
VEKPAINT_BINARY="$PWD/build/vekpaint" VEKPAINT_SHIPPED="$PWD/data" \
  exec sh tools/vekpaint-launch.sh "$@"
