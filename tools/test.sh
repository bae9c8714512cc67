#!/usr/bin/env bash
# Builds Vekpaint and runs its test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VEK_CMAKE_FLAGS:-} >/dev/null
cmake --build build
# Without GoogleTest the build has no tests; that is a failure here.
ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)"
