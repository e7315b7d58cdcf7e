#!/usr/bin/env bash
# One unattended download through a far line, by road_bench --far-serve (the
# files on the test INN, the line and its relay, a prepared data folder):
# the program runs at the line's near end with -autoquitwhenidle, the saved
# files are checked against the posted ones (sha256sum -c), and the wire of
# the program's own connections is summed up: the first 5-second window, the
# emptiest and the fullest (one every half second, first byte to the last
# full one) and the whole transfer, over the limit; then each connection's
# bytes and span.
#
#   source /tmp/<tag>-inn/env.sh
#   bench/road/far-run.sh BUILD KEEP DELAY_MS LIMIT CONNECTIONS PART_KB PARTS [tls] [backup|second]
#
# For a run driven in the window instead (the limit changed in the dialog,
# Pause, a server switched off), run --far-serve by hand. Needs root.
set -uo pipefail
build=$1 keep=$2 delay=$3 limit=$4 connections=$5 partKb=$6 parts=$7
shift 7
"$build/bench/road/road_bench" --far-serve "$delay" "$limit" "$connections" "$partKb" "$parts" "$keep" "$@" \
  >"$keep.cmd" 2>"$keep.err" &
serve=$!
for _ in $(seq 1 600); do
  [ -s "$keep.cmd" ] && break
  kill -0 $serve 2>/dev/null || break
  sleep 0.5
done
if [ ! -s "$keep.cmd" ]; then
  cat "$keep.err"
  kill $serve 2>/dev/null
  exit 1
fi
# The connections made while the folder was prepared (the group list's).
sleep 1.2
before=$(tail -1 "$keep/wire.txt" | awk '{print NF - 2}')
mkdir -p "$keep.home"
read -r -a cmd <"$keep.cmd"
env QT_QPA_PLATFORM=offscreen HOME="$keep.home" XDG_RUNTIME_DIR="$keep.home" "${cmd[@]}" -autoquitwhenidle \
  >"$keep.log" 2>&1
rc=$?
sleep 1.2
cp "$keep/wire.txt" "$keep.wire"
kill $serve
wait $serve 2>/dev/null
echo "the program ended with $rc"
(cd "$keep/saves" && sha256sum -c ../files.sha256 --quiet && echo "every file as posted")
python3 - "$keep.wire" "$before" "$limit" <<'PY'
import sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
before, per_second = int(sys.argv[2]), float(sys.argv[3]) * 125
samples = [(r[0], sum(r[2 + before:]), r[2 + before:]) for r in rows]
def at(x):
    v = 0
    for t, b, _ in samples:
        if t > x:
            break
        v = b
    return v
start = next(t for t, b, _ in samples if b > 0)
last = samples[-1][1]
end = next(t for t, b, _ in samples if b >= last - 1024)
windows, t = [], start
while t + 5 <= end:
    windows.append((at(t + 5) - at(t)) / 5 / per_second)
    t += 0.5
print(f"{end - start:.1f} s, {last / 1e6:.2f} MB; first {windows[0] if windows else 0:.3f} "
      f"lo {min(windows, default=0):.3f} hi {max(windows, default=0):.3f} whole {last / (end - start) / per_second:.3f}")
links = samples[-1][2]
for i, final in enumerate(links):
    seen = [t for t, _, l in samples if len(l) > i and l[i] > 0]
    done = next(t for t, _, l in samples if len(l) > i and l[i] >= final - 1024)
    print(f"  connection {i}: {final / 1e6:.2f} MB, {seen[0] - start:.1f} s to {done - start:.1f} s")
PY
