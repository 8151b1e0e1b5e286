#!/bin/sh
# The shared backend load shape on one PostgreSQL server: padlark-server with 1
# or N processes on one schema, or the reference (Parse Server) on a database
# of the same server.
#
#   bench/backend_load/postgresql.sh BUILD_DIR LABEL NPROC [PHASES]   ours, NPROC processes
#   bench/backend_load/postgresql.sh parse LABEL - [PHASES]           the reference
#
# PADLARK_PG: the libpq connection string (from scripts/throwaway-postgres start DIR);
# PADLARK_PG_DIR: that DIR (for the database server's CPU and scheduler figures).
# PADLARK_LOAD_RUN: a copy of ../shared/peers/backend-load with its packages
# installed (npm install there; the reference needs them, our driver does not).
# Extra [backend] lines for our processes: PADLARK_PG_EXTRA (e.g. "ioThreads = 5").
# Cores, to show processes scaling out as on machines of their own: PADLARK_PG_CPUS
# gives each of our processes its own cores ("0-1 2-3 4-5": process i runs on the
# i-th list), PADLARK_DB_CPUS the database server's processes (needs PADLARK_PG_DIR),
# PADLARK_CLIENT_CPUS the load client's. Unset: everything runs anywhere.
# Default phases signup,insert,find,update; --workers 4 and 64 connections, the
# shared shape (PADLARK_LOAD_CONNS sets another count, to offer more load than
# 64 requests in flight to several processes).
# Prints each phase, the load average before and after, and the run and
# run-queue wait times (/proc/PID/schedstat, ms) of the servers and the
# database server's processes over the run.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
conn=${PADLARK_PG:?set PADLARK_PG to the connection string}
run=${PADLARK_LOAD_RUN:?set PADLARK_LOAD_RUN to the load tool folder}
work=${PADLARK_LOAD_WORK:-/tmp/padlark-pg-load}
label=$(echo "${2:?label}" | tr A-Z a-z); phases=${4:-signup,insert,find,update}
mkdir -p "$work"
pgport=$(echo "$conn" | sed 's/.*port=\([0-9]*\).*/\1/')
dbpid=""; [ -n "${PADLARK_PG_DIR:-}" ] && dbpid=$("$repo/scripts/throwaway-postgres" pid "$PADLARK_PG_DIR")
freeport() { python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])'; }
sched() { for p in "$@"; do cat /proc/$p/task/*/schedstat 2>/dev/null; done | awk '{r+=$1; w+=$2} END {printf "%d/%d", r/1e6, w/1e6}'; }
dbprocs() { [ -n "$dbpid" ] && pgrep -P "$dbpid" | tr '\n' ' '; true; }
dbarg=""; [ -n "$dbpid" ] && dbarg="--db-pid $dbpid"
if [ -n "${PADLARK_DB_CPUS:-}" ]; then
  [ -n "$dbpid" ] || { echo "PADLARK_DB_CPUS needs PADLARK_PG_DIR" >&2; exit 2; }
  # The postmaster's children now and every connection it forks from here on.
  for p in $dbpid $(dbprocs); do taskset -a -p -c "$PADLARK_DB_CPUS" "$p" >/dev/null; done
fi
# on_cpus LIST CMD...: CMD on those cores (LIST empty: anywhere).
on_cpus() { l=$1; shift; if [ -n "$l" ]; then taskset -c "$l" "$@"; else "$@"; fi; }
echo "start $(date +%T) load $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$1" = parse ]; then
  port=$(freeport)
  psql "$conn" -qc "DROP DATABASE IF EXISTS parse_$label" -c "CREATE DATABASE parse_$label" >/dev/null
  cd "$run"
  node server.mjs --port "$port" --db "postgres://test@127.0.0.1:$pgport/parse_$label" > "$work/$label.server.log" 2>&1 &
  pids=$!
  for i in $(seq 150); do grep -q READY "$work/$label.server.log" && break; sleep 0.2; done
  url="http://127.0.0.1:$port/parse"; driver="--driver parse --url $url"
else
  build=$1; n=$3
  cp "$here/padlark.mjs" "$run/drivers/padlark.mjs"
  { cat "$here/bench.toml"
    printf 'store = "postgresql"\npostgresql = "%s"\npostgresqlSchema = "load_%s"\n' "$conn" "$label"
    [ -n "${PADLARK_PG_EXTRA:-}" ] && printf '%s\n' "$PADLARK_PG_EXTRA"; true; } > "$work/$label.toml"
  export PADLARK_CONFIG="$repo/config/padlark.toml"
  # One session key for every process: a session one issues, the others accept.
  PADLARK_SERVER_SESSIONKEY="$(head -c 32 /dev/urandom | base64)"; export PADLARK_SERVER_SESSIONKEY
  pids=""; urls=""; first=""
  for i in $(seq "$n"); do
    port=$(freeport)
    rm -rf "$work/$label.$i.data"
    "$build/app/padlark-server" --config "$work/$label.toml" --address 127.0.0.1 --port "$port" --no-rooms \
      --data "$work/$label.$i.data" > "$work/$label.$i.log" 2>&1 &
    pids="$pids $!"; [ -z "$first" ] && first=$port && firstpid=$!
    urls="${urls:+$urls+}http://127.0.0.1:$port"
    for k in $(seq 150); do grep -q READY "$work/$label.$i.log" && break; sleep 0.2; done
    # Every thread it has started (threads started later inherit the cores).
    cpus=$(echo "${PADLARK_PG_CPUS:-}" | awk -v i="$i" '{print $i}')
    [ -z "$cpus" ] || taskset -a -p -c "$cpus" "$!" >/dev/null
  done
  if [ "$n" = 1 ]; then driver="--driver padlark --url http://127.0.0.1:$first --server-pid $firstpid"
  else driver="--driver padlark --url http://127.0.0.1:$first --driver-opt urls=$urls"; fi
fi
cd "$run"
s0=$(sched $pids); d0=$(sched $(dbprocs))
on_cpus "${PADLARK_CLIENT_CPUS:-}" node load.mjs $driver --phases "$phases" --workers 4 --conns "${PADLARK_LOAD_CONNS:-64}" $dbarg --json "$work/$label.json" > "$work/$label.load.log" 2>&1 || true
s1=$(sched $pids); d1=$(sched $(dbprocs))
for p in $pids; do kill "$p"; done; wait 2>/dev/null || true
[ "$1" = parse ] || psql "$conn" -qc "DROP SCHEMA IF EXISTS load_$label CASCADE" >/dev/null 2>&1 || true
grep -E "^ *(signup|insert|login|find|update) " "$work/$label.load.log" || tail -5 "$work/$label.load.log"
if [ -n "${PADLARK_DB_CPUS:-}" ]; then  # the database server runs anywhere again
  for p in $dbpid $(dbprocs); do taskset -a -p -c "0-$(($(nproc) - 1))" "$p" >/dev/null 2>&1 || true; done
fi
echo "schedstat run/wait ms: servers $s0 -> $s1, database $d0 -> $d1"
echo "end $(date +%T) load $(cut -d' ' -f1-3 /proc/loadavg)"
