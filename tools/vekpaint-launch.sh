#!/bin/sh
# Starts Vekpaint in the user's own data directory, $XDG_DATA_HOME/vekpaint
# (by default ~/.local/share/vekpaint), wherever it is started from. The
# program itself makes that directory and copies the shipped files into it
# that are missing (the picture bank VEK.14, the glyph font VEK.15, vek.ini),
# never replacing one that is there (vekpaint --user-data). Arguments go to
# vekpaint, so `vekpaint-launch convert a.png b.ngg` works as well.
#
# Installed as bin/vekpaint-launch next to bin/vekpaint; VEKPAINT_BINARY
# names another program (tools/run.sh uses it for the build tree's).
set -eu

self=$(readlink -f -- "$0" 2>/dev/null || printf '%s\n' "$0")
here=$(CDPATH='' cd -- "$(dirname -- "$self")" && pwd)
binary=${VEKPAINT_BINARY:-$here/vekpaint}

if [ ! -x "$binary" ]; then
  echo "vekpaint-launch: cannot find the program at $binary" >&2
  exit 1
fi
exec "$binary" --user-data "$@"
