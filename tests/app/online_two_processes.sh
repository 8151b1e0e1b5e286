#!/usr/bin/env bash
# Two copies of the game, each its own process and profile, meet through one
# padlark-server on loopback: both sign up and in through the menu, find each
# other by the random route, and the orange player's opening slide shows on
# both boards. Usage: online_two_processes.sh BUILD_APP_DIR SOURCE_DIR
set -euo pipefail
app="$1"; src="$2"
command -v python3 >/dev/null || { echo "python3 not found: cannot compare the dumps"; exit 77; }
work=$(mktemp -d /tmp/padlark-online-pair.XXXXXX)
server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/a" "$work/b" "$work/srv"
# The cheapest password hash: this checks the meeting, not the hash.
PADLARK_BACKEND_HASHOPSLIMIT=1 PADLARK_BACKEND_HASHMEMLIMITKIB=8 "$app/padlark-server" --address 127.0.0.1 --port 0 --rooms-port 0 --data "$work/srv" >"$work/srv.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q '^READY' "$work/srv.log" && break; sleep 0.1; done
read -r _ _ backend_port rooms_port < <(grep '^READY' "$work/srv.log")
export PADLARK_BACKEND_ADDRESS="127.0.0.1:$backend_port" PADLARK_ROOMS_ADDRESS="127.0.0.1:$rooms_port"
"$app/padlark" --headless --seed 5 --profile "$work/a" --script "$src/tests/app/online_ann.script" >"$work/a.json" 2>"$work/a.log" &
ann=$!
"$app/padlark" --headless --seed 6 --profile "$work/b" --script "$src/tests/app/online_bob.script" >"$work/b.json" 2>"$work/b.log" &
bob=$!
wait "$ann" || { echo "Ann's game failed:"; tail -5 "$work/a.log"; exit 1; }
wait "$bob" || { echo "Bob's game failed:"; tail -5 "$work/b.log"; exit 1; }
python3 - "$work/a.json" "$work/b.json" <<'PY'
import json, sys
def board(path):
    d = json.load(open(path))
    frogs = []
    def walk(o):
        if isinstance(o, dict):
            if o.get("tag") in ("orange", "green"):
                frogs.append((o["tag"], tuple(o.get("position", []))))
            for v in o.values(): walk(v)
        elif isinstance(o, list):
            for v in o: walk(v)
    walk(d)
    return d, frogs
(da, fa), (db, fb) = board(sys.argv[1]), board(sys.argv[2])
for d, name in ((da, "Ann"), (db, "Bob")):
    assert d["scene"] == "_PaP_Diffrent_device_Gameplay", f"{name} is not in the online game: {d['scene']}"
    assert d["class_fields"]["FrogController_mul.move"] == 2, f"{name}'s counter is not 2"
colours = {da["class_fields"]["VictoryDecisionMaker_mul.player1"], db["class_fields"]["VictoryDecisionMaker_mul.player1"]}
assert colours == {"orange", "green"}, f"colours not opposite: {colours}"
assert len(fa) == 48 and fa == fb, "the two boards differ"
assert ("orange", (22.0, 18.0, 0.0)) in fa, "the opening slide is not on the boards"
print("both boards show the opening slide; colours", sorted(colours))
PY
