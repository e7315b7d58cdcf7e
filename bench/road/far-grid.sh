#!/usr/bin/env bash
# The download limit through far lines, unattended: each row of
# LimitedOnAFarLine (road_bench) as a process of its own, a few side by side,
# each with its own far line; the wire's samples and the benchmark's JSON in
# OUT, and a table of the rows (first window, emptiest and fullest window,
# the whole transfer, all over the limit; MB a second) at the end.
#
#   source /tmp/<tag>-inn/env.sh
#   bench/road/far-grid.sh BUILD OUT JOBS ROW...
#
# A ROW is LIMIT/CONNECTIONS/DELAY_MS/TLS (LIMIT 0: the limiter off), e.g.
# 8000/8/50/0. Needs root (the far lines' network namespaces).
set -uo pipefail
build=$1 out=$2 jobs=$3
shift 3
mkdir -p "$out"
bench=$build/bench/road/road_bench

run_row() {
  local row=$1 limit conns delay tls part name
  IFS=/ read -r limit conns delay tls <<<"$row"
  part=700
  [ "$limit" = 800 ] && part=100
  name="${limit}-${conns}-${delay}-${tls}"
  CVP_BENCH_WIRE="$out/$name.wire" "$bench" \
    --benchmark_filter="^LimitedOnAFarLine/$limit/$part/$conns/15/$delay/$tls/" \
    --benchmark_format=json >"$out/$name.json" 2>"$out/$name.log"
}

for row in "$@"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n
  done
  run_row "$row" &
  sleep 1
done
wait

python3 - "$out" "$@" <<'PY'
import json, sys, os
out = sys.argv[1]
print(f"{'line':>6} {'limit':>6} {'conns':>5} {'tls':>3}  {'first':>6} {'lo':>6} {'hi':>6} {'rate':>6} {'MBps':>7}  note")
for row in sys.argv[2:]:
    limit, conns, delay, tls = row.split('/')
    name = f"{limit}-{conns}-{delay}-{tls}"
    try:
        b = json.load(open(os.path.join(out, name + '.json')))['benchmarks'][0]
    except Exception as e:
        print(f"{delay:>4}ms {limit:>6} {conns:>5} {tls:>3}  (no result: {e})")
        continue
    if b.get('error_occurred'):
        print(f"{delay:>4}ms {limit:>6} {conns:>5} {tls:>3}  error: {b.get('error_message','')[:200]}")
        continue
    print(f"{delay:>4}ms {limit:>6} {conns:>5} {tls:>3}  {b['first']:6.3f} {b['lo']:6.3f} {b['hi']:6.3f} "
          f"{b['rate']:6.3f} {b['MBps']:7.3f}  {b.get('label','')}")
PY
