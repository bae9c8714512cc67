#!/bin/sh
# Starts Vekpaint in the user's own data directory, $XDG_DATA_HOME/vekpaint
# (by default ~/.local/share/vekpaint). The program keeps its files (the
# picture bank VEK.14, the glyph font VEK.15, vek.ini, VEK.DAT, vek.rec) in
# the directory it runs in, so that directory is filled with copies of the
# shipped files: each one that is missing is copied, none that is there is
# ever replaced. Arguments go to vekpaint.
#
# Installed as bin/vekpaint-launch next to bin/vekpaint, with the shipped
# files in share/vekpaint. VEKPAINT_BINARY and VEKPAINT_SHIPPED name others
# (tools/run.sh uses them for a build tree).
set -eu

fail() {
  echo "vekpaint-launch: $*" >&2
  exit 1
}

self=$(readlink -f -- "$0" 2>/dev/null || printf '%s\n' "$0")
here=$(CDPATH='' cd -- "$(dirname -- "$self")" && pwd)
binary=${VEKPAINT_BINARY:-$here/vekpaint}
shipped=${VEKPAINT_SHIPPED:-$here/../share/vekpaint}

# A relative or empty XDG_DATA_HOME is ignored, as the XDG rules say.
case ${XDG_DATA_HOME:-} in
  /*) base=$XDG_DATA_HOME ;;
  *)
    [ -n "${HOME:-}" ] || fail "neither XDG_DATA_HOME nor HOME is set"
    base=$HOME/.local/share
    ;;
esac
data=$base/vekpaint

[ -x "$binary" ] || fail "cannot find the program at $binary"
mkdir -p -- "$data" || fail "cannot create $data"

for name in VEK.14 VEK.15 vek.ini; do
  source=$shipped/$name
  [ -f "$source" ] || continue
  # The program finds its files without regard to case, so a vek.14 of the
  # user's own is their bank too.
  if [ -n "$(find "$data" -mindepth 1 -maxdepth 1 -iname "$name" -print)" ]; then
    continue
  fi
  # Copied whole under a temporary name and then linked in, which never
  # replaces a file that appeared meanwhile; the copy is the user's to change.
  temporary=$data/.$name.$$
  cp -- "$source" "$temporary" || fail "cannot copy $name into $data"
  chmod u+w -- "$temporary"
  if ! ln -- "$temporary" "$data/$name" 2>/dev/null; then
    [ -e "$data/$name" ] || mv -- "$temporary" "$data/$name"
  fi
  rm -f -- "$temporary"
done

exec "$binary" --data "$data" "$@"
