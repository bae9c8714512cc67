#!/usr/bin/env bash
# Installs what Vekpaint needs to build, run and test on Debian 12, with
# apt-get; packages already present are left alone.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config libsdl2-dev libpng-dev
          libgtest-dev libgmock-dev googletest libbenchmark-dev clang libclang-rt-14-dev
          libusb-1.0-0-dev
          xvfb xauth python3 python3-pil gammu imagemagick tshark
          console-data xfonts-intl-chinese unifont)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  # tshark asks whether non-root users may capture; the default answer is fine.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
