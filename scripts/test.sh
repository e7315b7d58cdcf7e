#!/usr/bin/env bash
# Installs what the tests need, builds, starts the test services (a private
# MariaDB server and a private INN news server on loopback) and runs every
# test. CI runs this script.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
# Marks each stage in the log with the run's elapsed time (the CI budget is
# for the whole run: this shows where it goes).
stage() { echo "=== $1 (at ${SECONDS} s)"; }

bash scripts/deps.sh

# --- layers ------------------------------------------------------------------
# Every include between the folders of src/ goes down the layer order.
stage "layer check"
python3 scripts/check-layers

# --- format ------------------------------------------------------------------
# The lines a change touches follow .clang-format; the rest of the tree is
# left as it stands (scripts/check-format says what the change is measured
# against; a clone with nothing to compare with checks nothing).
stage "format check"
python3 scripts/check-format

# --- build -------------------------------------------------------------------
# The main build compiles the program's sources (src/) as scripts/run.sh's
# Release build does, one file at a time with the same flags: a file that
# does not include what it uses fails here, and the Release build of the
# program below then takes every object from ccache. The window libraries
# share one precompiled header of the Qt Widgets headers (CVP_UI_PCH), the
# window test programs one of GoogleTest and <QtWidgets> (CVP_TEST_PCH): a
# third of a window source's CPU, half of a window test unit's, was parsing
# them. The test and benchmark programs compile in unity batches
# (CVP_UNITY_BUILD in CMakeLists.txt) and their own code at -Og (-O1 took
# half again as long; -O0 saved nothing measurable, 14.6 s against 15.3 s a
# test unit: parsing the headers is most of it; the benchmarks are only
# built here).
UNITY=(-DCVP_UNITY_BUILD=ON -DCVP_TEST_OPT=-Og -DCVP_BENCH_OPT=-Og)

# Threaded tests (*_mt_test.cpp) again under ThreadSanitizer, without the UI.
# One <folder>_mt_tests executable per test folder that has such files.
# This build and the fuzzers' compile every library they link once more, so
# at -O1, the level the sanitizers' own documentation builds with: the
# checks and line tables are the same, the compile is cheaper.
mapfile -t MT_DIRS < <(cd tests && find . -name '*_mt_test.cpp' -printf '%h\n' | sed 's#^\./##' | sort -u)
MT_TESTS=()
for d in "${MT_DIRS[@]}"; do MT_TESTS+=("${d//\//_}_mt_tests"); done
# libFuzzer targets (tests/fuzz/fuzz_*.cpp), each run for a bounded time.
mapfile -t FUZZERS < <(cd tests/fuzz 2>/dev/null && ls fuzz_*.cpp 2>/dev/null | sed -E 's#\.cpp$##')

# The three configure steps run side by side: each is a single process of
# 20-40 s (compiler checks, pkg-config, the unity batches), and one after
# another they left the other cores idle for over a minute.
TSAN_CFG="" FUZZ_CFG=""
if [ ${#MT_TESTS[@]} -gt 0 ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVP_SANITIZE=thread "${UNITY[@]}" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DCVP_BUILD_UI=OFF -DCVP_BUILD_BENCH=OFF >/dev/null &
  TSAN_CFG=$!
fi
if [ ${#FUZZERS[@]} -gt 0 ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVP_FUZZ=ON "${UNITY[@]}" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DCVP_BUILD_UI=OFF -DCVP_BUILD_BENCH=OFF -DCVP_BUILD_TESTS=OFF >/dev/null &
  FUZZ_CFG=$!
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${UNITY[@]}" -DCVP_UNITY_SOURCES=OFF >/dev/null
stage "build"
cmake --build build -j "$JOBS"

# The program as the README's first command (scripts/run.sh) builds it: the
# same configure line, in its own folder. Its objects are the main build's,
# from ccache, so this costs the links.
stage "program build (scripts/run.sh's)"
bash scripts/build-program.sh "$JOBS"

# The README's first command starts the program: a new user's first start
# (nothing configured, the embedded database) runs and ends by itself.
stage "first start (scripts/run.sh)"
FIRST_HOME=$(mktemp -d)
mkdir -m 700 "$FIRST_HOME/run"
HOME=$FIRST_HOME XDG_DATA_HOME="" XDG_RUNTIME_DIR="$FIRST_HOME/run" QT_QPA_PLATFORM=offscreen CCACHE_DIR="$(ccache -k cache_dir 2>/dev/null || true)" \
    scripts/run.sh -autoquitwhenidle >"$FIRST_HOME.log" 2>&1 || { echo "scripts/run.sh failed:"; tail -30 "$FIRST_HOME.log"; exit 1; }
[ -s "$FIRST_HOME/.local/share/corvane-pro/Data/Corvane.add" ] || { echo "scripts/run.sh made no database"; exit 1; }
rm -rf "$FIRST_HOME" "$FIRST_HOME.log"

# Headers compile on their own (those that the file-by-file build above
# did not already compile alone).
stage "header check"
python3 scripts/check-headers build "$JOBS"

if [ -n "$TSAN_CFG" ]; then
  wait "$TSAN_CFG"
  stage "ThreadSanitizer build"
  cmake --build build-tsan -j "$JOBS" --target "${MT_TESTS[@]}"
fi

if [ -n "$FUZZ_CFG" ]; then
  wait "$FUZZ_CFG"
  stage "fuzzer build"
  cmake --build build-fuzz -j "$JOBS" --target "${FUZZERS[@]}"
fi

# --- services ----------------------------------------------------------------
# The servers' data and the tests' temporary files live in memory where the
# machine has a tmpfs: every CREATE/DROP TABLE of a MariaDB test catalog and
# every SQLite commit otherwise waits for the disk (a MariaDB test took
# 1-3 s, nearly all of it fsync; 0.15 s in memory).
# Only a tmpfs with room to spare: containers often mount a 64 MiB one, and
# the servers' files alone (the MariaDB redo log among them) take more.
SCRATCH=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] &&
   [ "$(df -k --output=avail /dev/shm 2>/dev/null | tail -1)" -ge $((4 * 1024 * 1024)) ] 2>/dev/null; then
  SCRATCH=/dev/shm
fi
WORK=$(mktemp -d "$SCRATCH/cvp-test-XXXXXX")
# innd runs as news: its folder is one that news can reach.
INN_DIR=$(mktemp -d "$SCRATCH/cvp-inn-XXXXXX")
source scripts/inn-test-server.sh
cleanup() {
  inn_test_server_stop "$INN_DIR"
  rm -rf "$INN_DIR"
  bash tests/support/mariadb-test-server.sh stop "$WORK/mariadb" || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

stage "services"
bash tests/support/mariadb-test-server.sh start "$WORK/mariadb"
source "$WORK/mariadb/env.sh"
inn_test_server_start "$INN_DIR"
# With the services up, a test that cannot reach one fails rather than skips
# (a test program run by hand, without them, skips those cases).
export CVP_TEST_SERVICES_REQUIRED=1

TSAN_SUPP=""
[ -f tests/tsan.supp ] && TSAN_SUPP=$ROOT/tests/tsan.supp

# --- run ---------------------------------------------------------------------
# The tests' temporary folders (TempDir, SQLite files) go to the scratch folder too.
mkdir -p "$WORK/tmp"
export TMPDIR=$WORK/tmp
run_fuzzer() {
  local f=$1 corpus=""
  [ -d "tests/fuzz/corpus_${f#fuzz_}" ] && corpus="tests/fuzz/corpus_${f#fuzz_}"
  mkdir -p "$WORK/corpus-$f"
  echo "fuzzing $f for ${FUZZ_SECONDS:-30} s"
  # Inputs up to 1 MiB from the start (no slow growth of the length), and
  # any one input that takes longer than the time-out fails the run: a
  # parser that turns quadratic on long input is caught here.
  "build-fuzz/tests/fuzz/$f" -max_total_time="${FUZZ_SECONDS:-30}" -rss_limit_mb=2048 \
      -max_len="${FUZZ_MAX_LEN:-1048576}" -len_control=0 -timeout="${FUZZ_INPUT_TIMEOUT:-10}" \
      "$WORK/corpus-$f" ${corpus:+"$corpus"} >"$WORK/$f.log" 2>&1 || { echo "fuzzer $f failed:"; tail -50 "$WORK/$f.log"; return 1; }
}
# The fuzzers run JOBS at a time, each still for its full time.
stage "fuzzers"
fuzz_failed=0 FUZZ_PIDS=()
for f in "${FUZZERS[@]}"; do
  if [ ${#FUZZ_PIDS[@]} -ge "$JOBS" ]; then
    wait "${FUZZ_PIDS[0]}" || fuzz_failed=1
    FUZZ_PIDS=("${FUZZ_PIDS[@]:1}")
  fi
  run_fuzzer "$f" &
  FUZZ_PIDS+=($!)
done
for p in "${FUZZ_PIDS[@]}"; do wait "$p" || fuzz_failed=1; done
[ "$fuzz_failed" -eq 0 ] || exit 1

stage "ThreadSanitizer tests"
# Programs that passed only when run a second time: each is a fault to find
# (a lost wake-up, a race, a port), named again at the end of the run.
TSAN_SECOND=()
for d in "${MT_DIRS[@]}"; do
  t="${d//\//_}_mt_tests"
  echo "ThreadSanitizer: $t"
  # As in the ctest stage below, a program that fails is run once more; a
  # second failure fails the run, a pass is reported as a flaky program.
  if ! TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_SUPP:+suppressions=$TSAN_SUPP}" \
      "build-tsan/tests/$d/$t" --gtest_brief=1; then
    echo "ThreadSanitizer: $t failed; running it once more"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_SUPP:+suppressions=$TSAN_SUPP}" \
      "build-tsan/tests/$d/$t" --gtest_brief=1
    echo "!!! ThreadSanitizer: $t PASSED ONLY ON ITS SECOND RUN: a flaky test to find"
    TSAN_SECOND+=("$t")
  fi
done

# A test that fails is run once more and reported either way: one threaded
# worker test still fails now and then on a loaded 2-core machine.
# Two tests a core: a third of the tests' time goes to waiting for sockets,
# the news server, child programs and time-outs, so one a core left the CPU
# idle for a third of the run (1,606 tests on 2 cores: 310 s, 238 s so).
stage "tests"
CTEST_LOG=$WORK/ctest.log
set +e
ctest --test-dir build --output-on-failure -j "${CTEST_JOBS:-$((JOBS * 2))}" --timeout 600 --repeat until-pass:2 \
    2>&1 | tee "$CTEST_LOG"
ctest_status=${PIPESTATUS[0]}
set -e
stage "done"

# A test that passed only on its second run is a fault to find (a lost
# wake-up, a race, a port), not a pass: named here, where it shows.
mapfile -t CTEST_SECOND < <(scripts/second-runs "$CTEST_LOG")
if [ ${#CTEST_SECOND[@]} -gt 0 ] || [ ${#TSAN_SECOND[@]} -gt 0 ]; then
  echo "!!! Passed only on their second run (flaky: find the cause):"
  for t in "${TSAN_SECOND[@]}"; do echo "!!!   ThreadSanitizer: $t"; done
  for t in "${CTEST_SECOND[@]}"; do echo "!!!   $t"; done
else
  echo "No test needed a second run."
fi
exit "$ctest_status"
