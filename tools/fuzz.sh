#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each on a copy of its corpus in
# fuzz/corpus/<name> for the given number of seconds (default 20).
#   tools/fuzz.sh [SECONDS] [TARGET...]
# With MERGE=1 new inputs that add coverage are merged back into the corpus;
# with FORK=N the target runs in N parallel processes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
cmake -S . -B build-fuzz -G Ninja -DVEK_FUZZ=ON -DVEK_BENCH=OFF -DVEK_WINDOW=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
cmake --build build-fuzz --target "${targets[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  corpus="$PWD/fuzz/corpus/$name"
  mkdir -p "$work/$name" "$corpus"
  cp -r "$corpus/." "$work/$name/" 2>/dev/null || true
  echo "== $t for ${seconds}s"
  fork=()
  [ -n "${FORK:-}" ] && fork=(-fork="$FORK")
  if ! (cd "$work" && "$OLDPWD/build-fuzz/$t" "$work/$name" "${fork[@]}" -max_total_time="$seconds" \
          -max_len=12000 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 2>"$work/$t.log"); then
    status=1
    tail -40 "$work/$t.log"
  fi
  grep -E '^stat::number_of_executed_units|Done [0-9]+ runs' "$work/$t.log" | tail -2 || true
  [ -n "${FORK:-}" ] && { grep -E '^#[0-9]+: cov' "$work/$t.log" | tail -1 || true; }
  if [ "${MERGE:-0}" = 1 ]; then
    (cd "$work" && "$OLDPWD/build-fuzz/$t" -merge=1 "$corpus" "$work/$name" 2>/dev/null >/dev/null) || true
  fi
done
exit $status
