#!/usr/bin/env bash
# Two copies of the game meet online through two different room nodes that
# share one index in a redis-server of this test's own (unix socket, nothing
# saved): Ann's game is given node A, Bob's node B; they find each other by the
# random route (one of them is sent on to the node holding the room), and the
# orange player's opening slide shows on both boards.
# Usage: online_two_nodes.sh BUILD_APP_DIR SOURCE_DIR (exit 77: cannot run here)
set -euo pipefail
app="$1"; src="$2"
command -v python3 >/dev/null || { echo "python3 not found: cannot compare the dumps"; exit 77; }
redis=$(command -v redis-server || true)
[ -n "$redis" ] || { echo "redis-server is not installed (scripts/install-deps installs it): skipped"; exit 77; }
work=$(mktemp -d /tmp/padlark-online-nodes.XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/a" "$work/b" "$work/srv" "$work/redis"
export PADLARK_BACKEND_HASHOPSLIMIT=1 PADLARK_BACKEND_HASHMEMLIMITKIB=8
unset PADLARK_BACKEND_ADDRESS PADLARK_ROOMS_ADDRESS

"$redis" --port 0 --unixsocket "$work/redis/s" --unixsocketperm 700 --save '' --appendonly no \
    --dir "$work/redis" --logfile "$work/redis/log" &
pids+=($!)
for _ in $(seq 100); do [ -S "$work/redis/s" ] && break; sleep 0.05; done
[ -S "$work/redis/s" ] || { echo "redis-server did not start:"; cat "$work/redis/log"; exit 1; }

# serve NAME ARGS...: a padlark-server; its ports land in $work/NAME.ports
serve() {
    local name="$1"; shift
    "$app/padlark-server" --address 127.0.0.1 "$@" >"$work/$name.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do grep -q '^READY' "$work/$name.log" && break; sleep 0.1; done
    grep '^READY' "$work/$name.log" >"$work/$name.ports" || { echo "$name did not start:"; cat "$work/$name.log"; exit 1; }
}
serve backend --port 0 --no-rooms --data "$work/srv"
PADLARK_ROOMS_REDIS="unix:$work/redis/s" serve nodeA --no-backend --rooms-port 0
PADLARK_ROOMS_REDIS="unix:$work/redis/s" serve nodeB --no-backend --rooms-port 0
read -r _ _ backend_port _ <"$work/backend.ports"
read -r _ _ _ node_a <"$work/nodeA.ports"
read -r _ _ _ node_b <"$work/nodeB.ports"

PADLARK_BACKEND_ADDRESS="127.0.0.1:$backend_port" PADLARK_ROOMS_ADDRESS="127.0.0.1:$node_a" \
    "$app/padlark" --headless --seed 5 --profile "$work/a" --script "$src/tests/app/online_ann.script" \
    >"$work/a.json" 2>"$work/a.log" &
ann=$!
PADLARK_BACKEND_ADDRESS="127.0.0.1:$backend_port" PADLARK_ROOMS_ADDRESS="127.0.0.1:$node_b" \
    "$app/padlark" --headless --seed 6 --profile "$work/b" --script "$src/tests/app/online_bob.script" \
    >"$work/b.json" 2>"$work/b.log" &
bob=$!
failed=0
wait "$ann" || { echo "Ann's game failed:"; tail -5 "$work/a.log"; failed=1; }
wait "$bob" || { echo "Bob's game failed:"; tail -5 "$work/b.log"; failed=1; }
[ "$failed" = 0 ] || exit 1

python3 "$src/tests/app/online_boards_agree.py" "two front doors" "$work/a.json" "$work/b.json"
