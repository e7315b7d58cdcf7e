#!/usr/bin/env bash
# Installs what the program needs, builds it (Release) and starts it on the
# embedded database. Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCVP_BUILD_TESTS=OFF -DCVP_BUILD_BENCH=OFF >/dev/null
cmake --build build-release -j "$(nproc)"
if [ ! -x build-release/src/app/corvane ]; then
  echo "The program itself is not built yet; the libraries built cleanly."
  exit 0
fi
# A data folder where no engine was chosen yet starts on the embedded
# database (the program would otherwise ask).
data=""
for arg in "$@"; do
  case "$arg" in -ini:*) data="${arg#-ini:}" ;; esac
done
if [ -z "$data" ]; then
  base="${XDG_DATA_HOME:-}"
  case "$base" in /*) ;; *) base="$HOME/.local/share" ;; esac
  data="$base/corvane-pro"
fi
if [ ! -e "$data/Database.ini" ]; then
  mkdir -p "$data"
  (umask 077 && printf '[Connect]\nEngine=ADS\n' > "$data/Database.ini")
fi
exec build-release/src/app/corvane "$@"
