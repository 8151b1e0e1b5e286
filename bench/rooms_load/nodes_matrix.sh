#!/usr/bin/env bash
# Rooms on one node and on several nodes sharing one Redis, side by side in one
# run with the reference room server (Colyseus, one process):
#   - rooms_load --nodes N --server-threads T for every shape NxT (a Redis of the
#     driver's own, a fresh Redis and fresh nodes per run); after seating, the
#     seats in Redis are counted (every room must hold exactly its two players).
#     The shapes take turns run by run (rep 1 of every shape at every pair count,
#     then rep 2, ...), so that on a shared machine the runs compared were taken
#     minutes apart at most, not one shape's runs all before the other's;
#   - the reference under its own Bun load client at the same pair counts.
# Usage: bench/rooms_load/nodes_matrix.sh <build dir> [nodes, default 3] [pairs, default "500 2000"] [reps, default 1]
# Environment:
#   SHAPES          node counts and I/O threads per node, "1x1 3x1 1x3"; by default
#                   "1xT NxT" with T = SERVER_THREADS
#   SERVER_THREADS  I/O threads per node when SHAPES is not given (4)
#   CLIENT_THREADS  C++ driver threads (6)
#   MSGS            chats per client for our service (200)
#   REF             1 runs the reference after ours, 0 leaves it out (1)
#   REF_MSGS        chats per client for the reference (MSGS)
#   WORKERS         Bun load workers for the reference (8)
# At the end: the median relayed msgs/s of every shape at every pair count and,
# for each shape of several nodes, its ratio to one node with as many threads
# (and to one node with as many threads as all its nodes together, when run).
# Needs redis-server; and Node.js 20 with npm for the reference (its packages,
# Bun among them, go into a temporary copy of ../shared/peers/room-load).
# Everything listens on 127.0.0.1; every run is bounded by a time-out.
set -euo pipefail
build=$(cd "${1:?usage: nodes_matrix.sh <build dir> [nodes] [pairs] [reps]}" && pwd)
nodes=${2:-3}
pairs=${3:-500 2000}
reps=${4:-1}
server_threads=${SERVER_THREADS:-4}
shapes=${SHAPES:-1x$server_threads ${nodes}x$server_threads}
client_threads=${CLIENT_THREADS:-6}
msgs=${MSGS:-200}
ref_on=${REF:-1}
ref_msgs=${REF_MSGS:-$msgs}
workers=${WORKERS:-8}
here=$(cd "$(dirname "$0")" && pwd)
driver="$build/bench/rooms_load/rooms_load"
[ -x "$driver" ] || { echo "nodes_matrix.sh: $driver not built" >&2; exit 2; }
for s in $shapes; do
  [[ $s =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || { echo "nodes_matrix.sh: shape $s is not <nodes>x<threads>" >&2; exit 2; }
done
work=$(mktemp -d /tmp/nodes-matrix.XXXXXX)
echo "machine: $(nproc) cores; shapes $shapes; $msgs chats per client; driver $client_threads threads; before: $(uptime)"

# Every run of ours is one row of rooms_load's table, after the shape and the rep.
rows="$work/ours.md"
: > "$rows"
: > "$work/header.md"
for rep in $(seq 1 "$reps"); do
  for p in $pairs; do
    for s in $shapes; do
      n=${s%x*}
      t=${s#*x}
      echo "== ours, $n node(s) x $t I/O threads, $p pairs, rep $rep ($(cut -d' ' -f1 /proc/loadavg) load)"
      timeout 900 "$driver" --nodes "$n" --pairs "$p" --msgs "$msgs" --reps 1 \
        --server-threads "$t" --client-threads "$client_threads" > "$work/run.md" ||
        echo "== that run failed or timed out (rc $?)"
      [ -s "$work/header.md" ] || grep -m1 '^| P pairs' "$work/run.md" > "$work/header.md" || true
      grep '^| [0-9]' "$work/run.md" | sed "s/^/| $s | $rep /" | tee -a "$rows" || true
    done
  done
done
echo
echo "| shape | rep $(cat "$work/header.md")"
echo "|---|---$(sed 's/[^|]//g; s/|/|---/g; s/---$//' "$work/header.md")"
cat "$rows"

# Medians over the reps (column 7 of a row is the relayed msgs/s, as "123.4k").
echo
echo "| shape (nodes x I/O threads each) | P pairs | relayed msgs/s, median (runs) | against 1 node of as many threads | against 1 node of as many threads in all |"
echo "|---|---|---|---|---|"
awk -F'|' '
  { gsub(/ /, "", $2); gsub(/ /, "", $4); v = $7; gsub(/[ k]/, "", v)
    key = $2 SUBSEP $4; runs[key] = runs[key] (runs[key] == "" ? "" : ", ") v; vals[key, ++count[key]] = v
    if (!(key in seen)) { seen[key] = 1; order[++keys] = key } }
  END {
    for (i = 1; i <= keys; ++i) {
      k = order[i]; n = count[k]
      for (a = 1; a <= n; ++a) sorted[a] = vals[k, a] + 0
      for (a = 1; a <= n; ++a) for (b = a + 1; b <= n; ++b) if (sorted[b] < sorted[a]) { t = sorted[a]; sorted[a] = sorted[b]; sorted[b] = t }
      med[k] = sorted[int((n + 1) / 2)]
    }
    for (i = 1; i <= keys; ++i) {
      k = order[i]; split(k, parts, SUBSEP); shape = parts[1]; p = parts[2]
      split(shape, nt, "x"); same = "1x" nt[2]; all = "1x" (nt[1] * nt[2])
      r1 = (nt[1] > 1 && ((same, p) in med)) ? sprintf("%.2fx", med[k] / med[same, p]) : ""
      r2 = (nt[1] > 1 && ((all, p) in med)) ? sprintf("%.2fx", med[k] / med[all, p]) : ""
      printf "| %s | %s | %.1fk (%s) | %s | %s |\n", shape, p, med[k], runs[k], r1, r2
    }
  }' "$rows"

if [ "$ref_on" = 1 ]; then
  ref=${PADLARK_ROOM_LOAD_REF:-$here/../../../shared/peers/room-load}
  [ -d "$ref" ] || ref=$here/../../../../shared/peers/room-load
  cp -r "$ref"/. "$work"/
  chmod -R u+w "$work"
  (cd "$work" && npm install --no-audit --no-fund > /dev/null 2>&1)
  bun="$work/node_modules/.bin/bun"
  "$bun" --version > /dev/null || { echo "bun is not available from npm" >&2; exit 1; }
  port=$((28000 + RANDOM % 1000))
  echo
  echo "| reference server | P pairs | chats per client | relayed msgs/s | RTT p50 ms | RTT p99 ms | server CPU % | load average after |"
  echo "|---|---|---|---|---|---|---|---|"
  for p in $pairs; do
    (cd "$work" && timeout 900 "$bun" run-matrix.mjs --pairs "$p" --reps "$reps" --msgs "$ref_msgs" --workers "$workers" \
      --port "$port" --out "$work/reference-$p" --server-cmd "node server.mjs --port {port} --max-lifetime-s 900" > /dev/null)
    node -e '
      const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).results.filter((x) => !x.error);
      const med = (k) => { const v = r.map((x) => x[k]).sort((a, b) => a - b); return v[Math.floor((v.length - 1) / 2)]; };
      const load = require("os").loadavg()[0].toFixed(2);
      console.log(`| Colyseus, 1 process | ${process.argv[2]} | ${process.argv[3]} | ${(med("relayedMsgsPerSec") / 1000).toFixed(1)}k | ${med("rttP50ms").toFixed(2)} | ${med("rttP99ms").toFixed(2)} | ${med("serverCpuRunPct")} | ${load} |`);
    ' "$work/reference-$p.json" "$p" "$ref_msgs"
    port=$((port + 20))
  done
fi
echo "after: $(uptime)"
echo "results in $work"
