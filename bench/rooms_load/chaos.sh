#!/usr/bin/env bash
# Faults under load for several room nodes on Redis (bounded: every run ends by
# itself). Usage: bench/rooms_load/chaos.sh [build dir] [pairs] [messages per client]
#   - node 0 of three is killed (SIGKILL) while the pairs play;
#   - Redis is killed and started again while they play.
# The driver starts its own redis-server on a unix socket and its nodes on
# 127.0.0.1, port 0.
set -euo pipefail
build=${1:-build}
pairs=${2:-200}
msgs=${3:-1000}
driver="$build/bench/rooms_load/rooms_chaos"
[ -x "$driver" ] || { echo "chaos.sh: $driver not built" >&2; exit 2; }
for fault in kill-node restart-redis; do
  echo "== $fault: 3 nodes, $pairs pairs, $msgs messages per client"
  timeout 600 "$driver" --nodes 3 --pairs "$pairs" --msgs "$msgs" --chaos "$fault"
done
