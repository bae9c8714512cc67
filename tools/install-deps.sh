#!/usr/bin/env bash
# Installs what Vekpaint needs on Debian 12 with apt-get; packages already
# present are left alone.
#   install-deps.sh run    what building and running the program needs
#   install-deps.sh test   that, and the tools the tests, benchmarks and fuzz
#                          targets need (the default)
# Where apt-get is missing or fails, or there is neither root nor sudo to run
# it, it says which packages to install (and the command that installs them
# where apt-get is there) and goes on when what the build needs is there.
set -euo pipefail
want=${1:-test}

# Building and running: the compiler, CMake, Ninja, and the libraries the
# program links (SDL2 for the window, libpng for snapshots and PNG files,
# libusb for USB infrared adapters, libjpeg, giflib, FreeType and fontconfig
# for pictures and text made into logos), and Terminus, the default font of
# text logos.
run_packages=(build-essential cmake ninja-build pkg-config libsdl2-dev libpng-dev libusb-1.0-0-dev
              libjpeg-dev libgif-dev libfreetype-dev libfontconfig-dev fonts-terminus-otb)
# The tests and their tools: GoogleTest, Google Benchmark, clang for the fuzz
# targets, Xvfb and the X utilities for the window tests, Python with PIL for
# the generators' checks (with the fonts they are made from), DejaVu as a
# scalable font for the text logo tests, gammu, ImageMagick and tshark as
# oracles, groff to check the manual page, and shared-mime-info, xdg-utils and GLib's gio for the file
# managers' view of the installed types and thumbnailer.
test_packages=(libgtest-dev libgmock-dev googletest libbenchmark-dev clang libclang-rt-14-dev
               xvfb xauth x11-utils libxtst6 python3 python3-pil gammu imagemagick tshark
               console-data xfonts-intl-chinese unifont fonts-dejavu-core groff-base
               shared-mime-info xdg-utils libglib2.0-bin)

case $want in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: install-deps.sh [run|test]" >&2; exit 2 ;;
esac

# What the build itself cannot do without, found by looking, not by package.
build_tools_present() {
  command -v c++ >/dev/null && command -v cmake >/dev/null && command -v ninja >/dev/null &&
    command -v pkg-config >/dev/null && pkg-config --exists sdl2 libpng libusb-1.0 libjpeg freetype2 fontconfig &&
    gif_library_present
}

# giflib has no pkg-config file: its header, as the compiler finds it.
gif_library_present() {
  # A here-string rather than a pipe: with pipefail, an echo whose reader
  # had already ended would fail the check.
  c++ -fsyntax-only -x c++ - <<<'#include <gif_lib.h>' >/dev/null 2>&1
}

# The command that installs the packages from this account: "" where there is
# no apt-get; through sudo when not root, through su where there is no sudo.
install_command=""

# Tells which packages to install, and with which command when there is one;
# goes on when the build can run.
cannot_install() {
  echo "install-deps: $1" >&2
  echo "install-deps: please install: ${*:2}" >&2
  if [ -n "$install_command" ]; then
    echo "install-deps: install them with: $install_command" >&2
  else
    echo "install-deps: (Debian and Ubuntu names; elsewhere the packages of the same tools and" \
         "libraries: a C++20 compiler, CMake 3.25, Ninja, pkg-config, SDL2, libpng, libusb-1.0, libjpeg," \
         "giflib, FreeType and fontconfig with their headers)" >&2
  fi
  if build_tools_present; then
    echo "install-deps: the compiler, CMake, Ninja and the libraries are there; going on" >&2
    exit 0
  fi
  exit 1
}

if ! command -v dpkg-query >/dev/null; then
  # No Debian: nothing to look up; the build tells what is missing.
  if build_tools_present; then
    [ "$want" = test ] && echo "install-deps: no dpkg here; the tests also need the equivalents of:" \
                              "${test_packages[*]}" >&2
    exit 0
  fi
  cannot_install "this is no Debian system (no dpkg-query)" "${packages[@]}"
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

command -v apt-get >/dev/null || cannot_install "apt-get is not available" "${missing[@]}"
sudo=""
install_command="apt-get install ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    install_command="su -c '$install_command'"
    cannot_install "not root and no sudo to run apt-get" "${missing[@]}"
  fi
  sudo="sudo"
  install_command="sudo $install_command"
fi
echo "Installing: ${missing[*]}"
# apt-get says what it fetches and each package it unpacks and sets up, a line
# each (-q: no progress bars to fill a log). Nothing asks: tshark's question
# whether non-root users may capture keeps its default answer. sudo clears
# the environment, so env sets the front end behind it.
if ! { $sudo apt-get update -q &&
       $sudo env DEBIAN_FRONTEND=noninteractive \
         apt-get install -y -q -o Dpkg::Progress-Fancy=0 "${missing[@]}"; }; then
  cannot_install "apt-get could not install them" "${missing[@]}"
fi
