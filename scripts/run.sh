#!/usr/bin/env bash
# Installs what the program needs, builds it (Release) and starts it on the
# embedded database. Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
if [ ! -x build-release/src/app/corvane ]; then
  echo "Building the program into build-release/ (the first build takes about 2 minutes on 8 cores, 7½ on 2; later ones only rebuild what changed)."
fi
if ! bash scripts/build-program.sh; then
  echo "The build failed: see the first error above, and \"If the build fails\" in README.md." >&2
  exit 1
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
