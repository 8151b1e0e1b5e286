#!/usr/bin/env bash
# Two copies of the game, each its own process and profile, meet online: both
# sign up and in through the menu, find each other by the random route, and
# the orange player's opening slide shows on both boards. Two pairs play at
# the same time:
#   - "server": through one padlark-server started here (how two machines meet);
#   - "machine": with no address set and no server started, through this
#     machine's services, which the first copy starts and the second joins (in
#     a folder of this test's own, on free ports), and which leave once both
#     copies have ended.
# Usage: online_two_processes.sh BUILD_APP_DIR SOURCE_DIR
set -euo pipefail
app="$1"; src="$2"
command -v python3 >/dev/null || { echo "python3 not found: cannot compare the dumps"; exit 77; }
work=$(mktemp -d /tmp/padlark-online-pair.XXXXXX)
server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/server/a" "$work/server/b" "$work/machine/a" "$work/machine/b" "$work/srv"
# The cheapest password hash: this checks the meeting, not the hash.
export PADLARK_BACKEND_HASHOPSLIMIT=1 PADLARK_BACKEND_HASHMEMLIMITKIB=8
unset PADLARK_BACKEND_ADDRESS PADLARK_ROOMS_ADDRESS
"$app/padlark-server" --address 127.0.0.1 --port 0 --rooms-port 0 --data "$work/srv" >"$work/srv.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q '^READY' "$work/srv.log" && break; sleep 0.1; done
read -r _ _ backend_port rooms_port < <(grep '^READY' "$work/srv.log")

# play PAIR [VAR=VALUE...]: Ann and Bob of PAIR, each with that environment.
pids=()
play() {
    local pair="$1"; shift
    env "$@" "$app/padlark" --headless --seed 5 --profile "$work/$pair/a" --script "$src/tests/app/online_ann.script" \
        >"$work/$pair/a.json" 2>"$work/$pair/a.log" &
    pids+=("$pair:Ann:$!")
    env "$@" "$app/padlark" --headless --seed 6 --profile "$work/$pair/b" --script "$src/tests/app/online_bob.script" \
        >"$work/$pair/b.json" 2>"$work/$pair/b.log" &
    pids+=("$pair:Bob:$!")
}
play server PADLARK_BACKEND_ADDRESS="127.0.0.1:$backend_port" PADLARK_ROOMS_ADDRESS="127.0.0.1:$rooms_port"
machine="$work/machine/services"
play machine PADLARK_SERVICES_DATADIR="$machine" PADLARK_SERVICES_BACKENDPORT=0 PADLARK_SERVICES_ROOMSPORT=0 \
    PADLARK_SERVICES_LINGERSECONDS=0
failed=0
for p in "${pids[@]}"; do
    IFS=: read -r pair who pid <<<"$p"
    log="$work/$pair/$( [ "$who" = Ann ] && echo a || echo b ).log"
    wait "$pid" || { echo "$who's game ($pair) failed:"; tail -5 "$log"; failed=1; }
done
[ "$failed" = 0 ] || exit 1

for pair in server machine; do
    python3 "$src/tests/app/online_boards_agree.py" "$pair" "$work/$pair/a.json" "$work/$pair/b.json"
done

# The machine pair met through one server that one copy started and the other
# joined, on the addresses it published; it has left now that both ended.
grep -h 'services: backend' "$work/machine/a.log" "$work/machine/b.log" | sed 's/.*services: //' >"$work/said"
[ "$(grep -c 'started' "$work/said")" = 1 ] && [ "$(grep -c 'joined' "$work/said")" = 1 ] ||
    { echo "expected one copy to start the services and one to join them:"; cat "$work/said"; exit 1; }
[ "$(cut -d'(' -f1 "$work/said" | sort -u | wc -l)" = 1 ] ||
    { echo "the two copies used different services:"; cat "$work/said"; exit 1; }
read -r _ served_pid _ < <(grep '^READY' "$machine/services.log")
for _ in $(seq 100); do kill -0 "$served_pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$served_pid" 2>/dev/null; then echo "the machine's services stayed after the last copy ended"; exit 1; fi
[ ! -e "$machine/services.json" ] || { echo "the services left their meeting file behind"; exit 1; }
echo "machine: one server started by one copy, joined by the other, gone after both"
