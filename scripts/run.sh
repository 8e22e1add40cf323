#!/usr/bin/env bash
# Installs what is missing, builds the player and starts it; arguments go to the
# program (for example: --play-test song.flac 5000 plays a file without a window).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

bash scripts/setup.sh

build="${AUREL_BUILD_DIR:-$top/build/release}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAUREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target aurel
exec "$build/app/aurel" "$@"
