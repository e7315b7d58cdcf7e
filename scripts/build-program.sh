#!/usr/bin/env bash
# Configures and builds the program as a user gets it: Release, the windows,
# no tests or benchmarks, every source file compiled on its own and every
# warning of the project's own code an error. scripts/run.sh builds with it,
# and so does scripts/test.sh: CI builds exactly what the README's first
# command builds. The program is build-release/src/app/corvane.
#
#   scripts/build-program.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCVP_UNITY_BUILD=OFF -DCVP_BUILD_TESTS=OFF -DCVP_BUILD_BENCH=OFF >/dev/null
cmake --build build-release -j "${1:-$(nproc)}"
