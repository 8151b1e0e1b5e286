#!/usr/bin/env bash
# Rooms on one node and on several nodes sharing one Redis, side by side in one
# run with the reference room server (Colyseus, one process):
#   - rooms_load --nodes 1 and --nodes N (a Redis of the driver's own, every node
#     with the same I/O threads), each at every pair count, a fresh Redis and
#     fresh nodes per run; after seating, the seats in Redis are counted (every
#     room must hold exactly its two players);
#   - the reference under its own Bun load client at the same pair counts.
# Usage: bench/rooms_load/nodes_matrix.sh <build dir> [nodes, default 3] [pairs, default "500 2000"] [reps, default 1]
# Environment: SERVER_THREADS (I/O threads per node, 4), CLIENT_THREADS (C++ driver
# threads, 6), MSGS (200), WORKERS (Bun load workers for the reference, 8).
# Needs redis-server; and Node.js 20 with npm for the reference (its packages,
# Bun among them, go into a temporary copy of ../shared/peers/room-load).
# Everything listens on 127.0.0.1.
set -euo pipefail
build=$(cd "${1:?usage: nodes_matrix.sh <build dir> [nodes] [pairs] [reps]}" && pwd)
nodes=${2:-3}
pairs=${3:-500 2000}
reps=${4:-1}
server_threads=${SERVER_THREADS:-4}
client_threads=${CLIENT_THREADS:-6}
msgs=${MSGS:-200}
workers=${WORKERS:-8}
here=$(cd "$(dirname "$0")" && pwd)
ref=${PADLARK_ROOM_LOAD_REF:-$here/../../../shared/peers/room-load}
[ -d "$ref" ] || ref=$here/../../../../shared/peers/room-load
driver="$build/bench/rooms_load/rooms_load"
[ -x "$driver" ] || { echo "nodes_matrix.sh: $driver not built" >&2; exit 2; }
work=$(mktemp -d /tmp/nodes-matrix.XXXXXX)
cp -r "$ref"/. "$work"/
chmod -R u+w "$work"
(cd "$work" && npm install --no-audit --no-fund > /dev/null 2>&1)
bun="$work/node_modules/.bin/bun"
"$bun" --version > /dev/null || { echo "bun is not available from npm" >&2; exit 1; }
list=$(echo $pairs | tr ' ' ',')
echo "machine: $(nproc) cores; before: $(uptime)"
for n in 1 "$nodes"; do
  echo "== ours, $n node(s) on Redis, $server_threads I/O threads each, C++ driver ($client_threads threads)"
  timeout 900 "$driver" --nodes "$n" --pairs "$list" --msgs "$msgs" --reps "$reps" \
    --server-threads "$server_threads" --client-threads "$client_threads" | tee "$work/ours-$n.md"
done
port=$((28000 + RANDOM % 1000))
echo "| reference server | P pairs | relayed msgs/s | RTT p50 ms | RTT p99 ms | server CPU % | load average after |" > "$work/reference.md"
echo "|---|---|---|---|---|---|---|" >> "$work/reference.md"
for p in $pairs; do
  echo "== reference (Colyseus, 1 process), $p pairs, bun load.mjs --workers $workers"
  (cd "$work" && timeout 900 "$bun" run-matrix.mjs --pairs "$p" --reps "$reps" --msgs "$msgs" --workers "$workers" \
    --port "$port" --out "$work/reference-$p" --server-cmd "node server.mjs --port {port} --max-lifetime-s 900" > /dev/null)
  node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).results.filter((x) => !x.error);
    const med = (k) => { const v = r.map((x) => x[k]).sort((a, b) => a - b); return v[Math.floor((v.length - 1) / 2)]; };
    const load = require("os").loadavg()[0].toFixed(2);
    console.log(`| Colyseus, 1 process | ${process.argv[2]} | ${(med("relayedMsgsPerSec") / 1000).toFixed(1)}k | ${med("rttP50ms").toFixed(2)} | ${med("rttP99ms").toFixed(2)} | ${med("serverCpuRunPct")} | ${load} |`);
  ' "$work/reference-$p.json" "$p" >> "$work/reference.md"
  port=$((port + 20))
done
echo "after: $(uptime)"
cat "$work/ours-1.md" "$work/ours-$nodes.md" "$work/reference.md"
echo "results in $work"
