#!/usr/bin/env bash
# The room relay side by side in one run, at several I/O thread counts:
#   - our service under the C++ driver (rooms_load, a fresh service process per run),
#   - our service under the reference bench's Bun load client (driver padlark.mjs),
#   - the bare Bun relay (server-bun.mjs: native pub/sub, payload passed on verbatim,
#     nothing checked) with as many relay threads, under the same Bun client,
#   - the reference room server (Colyseus, one process) under the same Bun client.
# Usage: bench/rooms_load/relay_matrix.sh <build dir> [threads, default "4 8 12"] [reps, default 3] [pairs, default 500]
# Environment: WORKERS (Bun load workers, 8), CLIENT_THREADS (C++ driver threads, 6), MSGS (200);
# SERVER_CPUS and CLIENT_CPUS (taskset lists such as 0-5 and 6-14) put every server on the
# first cores and every load client on the second, so that they do not take each other's;
# SERVER_SESSION=1 starts every server in a session of its own (setsid), as a service runs:
# with the kernel's autogroup scheduling a server then has a CPU share of its own instead of
# splitting its load client's.
# Needs Node.js 20 and npm: the reference's packages, Bun among them, are installed
# into a temporary copy of ../shared/peers/room-load. Everything listens on 127.0.0.1.
set -euo pipefail
build=$(cd "${1:?usage: relay_matrix.sh <build dir> [threads] [reps] [pairs]}" && pwd)
threads=${2:-4 8 12}
reps=${3:-3}
pairs=${4:-500}
workers=${WORKERS:-8}
client_threads=${CLIENT_THREADS:-6}
msgs=${MSGS:-200}
here=$(cd "$(dirname "$0")" && pwd)
# The peers sit in shared/ beside the clone (one level further up from a worktree under wt/).
ref=${PADLARK_ROOM_LOAD_REF:-$here/../../../shared/peers/room-load}
[ -d "$ref" ] || ref=$here/../../../../shared/peers/room-load
work=$(mktemp -d /tmp/relay-matrix.XXXXXX)
cp -r "$ref"/. "$work"/
chmod -R u+w "$work"
cp "$here/padlark.mjs" "$work/drivers/"
(cd "$work" && npm install --no-audit --no-fund > /dev/null 2>&1)
bun="$work/node_modules/.bin/bun"
"$bun" --version > /dev/null || { echo "bun is not available from npm" >&2; exit 1; }
serve="$build/bench/rooms_load/rooms_load"
port=$((26000 + RANDOM % 2000))
pin_server="${SERVER_SESSION:+setsid }${SERVER_CPUS:+taskset -c $SERVER_CPUS}"
pin_client=${CLIENT_CPUS:+taskset -c $CLIENT_CPUS}
server_cpus_arg="${SERVER_CPUS:+--server-cpus $SERVER_CPUS} ${SERVER_SESSION:+--server-session}"

echo "machine: $(nproc) cores; servers on ${SERVER_CPUS:-any core}${SERVER_SESSION:+ in sessions of their own}, clients on ${CLIENT_CPUS:-any core}; before: $(uptime)"
summary() {  # <label> <results json>: median msgs/s and p50/p99 of the repetitions
  node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[2], "utf8")).results.filter((x) => !x.error);
    const med = (k) => { const v = r.map((x) => x[k]).sort((a, b) => a - b); return v[Math.floor((v.length - 1) / 2)]; };
    const all = r.map((x) => Math.round(x.relayedMsgsPerSec / 100) / 10).join(", ");
    console.log(`| ${process.argv[1]} | ${(med("relayedMsgsPerSec") / 1000).toFixed(1)}k (${all}) | ${med("rttP50ms").toFixed(2)} | ${med("rttP99ms").toFixed(2)} | ${med("serverCpuRunPct")} | |`);
  ' "$1" "$2"
}
table=$work/table.md
echo "| server, load client | relayed msgs/s: median (runs) | RTT p50 ms | RTT p99 ms | server CPU % | way back p99 / wait in driver p99 ms, driver share of slowest 1 % |" > "$table"
echo "|---|---|---|---|---|---|" >> "$table"
for t in $threads; do
  echo "== $t I/O threads: ours, C++ driver ($client_threads threads)"
  $pin_client "$serve" --pairs "$pairs" --reps "$reps" --msgs "$msgs" --server-threads "$t" --client-threads "$client_threads" \
    $server_cpus_arg | tee "$work/cpp-$t.md"
  tail -1 "$work/cpp-$t.md" | awk -F'|' -v t="$t" \
    '{ printf "| ours, %s threads, C++ driver | %s | %s | %s | %s | %s / %s, %s |\n", t, $5, $6, $7, $10, $14, $15, $16 }' >> "$table"
  echo "== $t I/O threads: ours, bun load.mjs --workers $workers"
  (cd "$work" && $pin_client "$bun" run-matrix.mjs --driver padlark --pairs "$pairs" --reps "$reps" --msgs "$msgs" --workers "$workers" \
    --port "$port" --out "$work/ours-$t" --server-cmd "$pin_server $serve --serve {port} --server-threads $t" > /dev/null)
  summary "ours, $t threads, bun load.mjs" "$work/ours-$t.json" >> "$table"
  echo "== $t relay threads: bare Bun relay, bun load.mjs --workers $workers"
  (cd "$work" && BUNRELAY_SHARDS=$t $pin_client "$bun" run-matrix.mjs --driver bunrelay --pairs "$pairs" --reps "$reps" --msgs "$msgs" \
    --workers "$workers" --port "$port" --out "$work/bun-$t" \
    --server-cmd "$pin_server $bun server-bun.mjs --port {port} --max-lifetime-s 900 --threads $t" > /dev/null)
  summary "bare Bun relay, $t threads, bun load.mjs" "$work/bun-$t.json" >> "$table"
  port=$((port + 20))
done
echo "== reference (Colyseus), bun load.mjs --workers $workers"
(cd "$work" && $pin_client "$bun" run-matrix.mjs --pairs "$pairs" --reps "$reps" --msgs "$msgs" --workers "$workers" --port "$port" \
  --out "$work/reference" --server-cmd "$pin_server node server.mjs --port {port} --max-lifetime-s 900" > /dev/null)
summary "reference (Colyseus, 1 process), bun load.mjs" "$work/reference.json" >> "$table"
echo "after: $(uptime)"
cat "$table"
echo "results in $work"
