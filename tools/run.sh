#!/usr/bin/env bash
# Builds Vekpaint and starts it in its per-user data directory
# ($XDG_DATA_HOME/vekpaint, by default ~/.local/share/vekpaint), which is
# filled with the shipped files the first time. Arguments go to vekpaint.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target vekpaint
data="${XDG_DATA_HOME:-$HOME/.local/share}/vekpaint"
mkdir -p "$data"
for f in data/VEK.14 data/VEK.15 data/vek.ini; do
  [ -e "$f" ] || continue
  [ -e "$data/$(basename "$f")" ] || cp "$f" "$data/"
done
exec build/vekpaint --data "$data" "$@"
