#!/usr/bin/env bash
# Pictures of both devices of one online game at three moments: both players
# in the room before the game starts (the waiting panel), the coin toss, and
# mid-game (two opening slides played, a frog selected). Each moment is one
# run of two `padlark` processes, each its own profile, meeting through one
# padlark-server on free loopback ports; each process plays its script to the
# moment, then draws one frame offscreen into a PNG.
# Usage: tools/online_screenshots.sh BUILD_APP_DIR OUT_DIR
set -euo pipefail
app="$1"; out="$2"
mkdir -p "$out"
work=$(mktemp -d /tmp/padlark-online-shots.XXXXXX)
server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# Sign-up, sign-in and the random route, as a player does it in the menu.
online_prefix() {
  local name="$1"
  cat <<EOF
realtime 2
click OnSignupButtonClick
type SignupUsernameIF $name
type SignupPasswordIF pw-$name-1
type emailIf $(echo "$name" | tr 'A-Z' 'a-z')@example.org
click OnSignUpButtonClick
realtime 2
click InstructionsCloseButtonClick
type usernameIF $name
type passwordIF pw-$name-1
click OnLoginButtonClick
realtime 2
click OnPAPDDButtonClick
click RanPlybtn
EOF
}

# What each moment adds after the meeting. Both devices run the same taps:
# those of the player not to move are refused, so whichever holds orange
# plays the opening slide (21,18) right and then whichever holds green picks
# its frog at (26,18). The green device's copy of orange's taps must come
# before orange's move reaches it (after, it would tap the orange frog and be
# warned): the device given "late" runs them half a second after the other,
# and a run whose dump shows a warning is run again with the roles swapped.
moment_tail() {
  local before=0 after=0.5
  [ "$2" = late ] && before=0.5 after=0
  case "$1" in
    waiting) echo "realtime 2" ;;
    toss) printf 'realtime 4\nwait 5\n' ;;
    midgame) cat <<EOF2
realtime 4
wait 14
realtime $before
tap 21 18
wait 0.5
tap 22 18
realtime $after
wait 2
realtime 2
tap 26 18
wait 1
realtime 1
EOF2
    ;;
  esac
}

# One run of both devices to `moment`, the one named first "late". Fails when
# a dump shows the move warning.
run_pair() {
  local moment="$1" first="$2" second="$3"
  rm -rf "$work/srv" "$work/Ann" "$work/Bob"; mkdir -p "$work/srv" "$work/Ann" "$work/Bob"
  PADLARK_BACKEND_HASHOPSLIMIT=1 PADLARK_BACKEND_HASHMEMLIMITKIB=8 "$app/padlark-server" --address 127.0.0.1 \
    --port 0 --rooms-port 0 --data "$work/srv" >"$work/srv.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do grep -q '^READY' "$work/srv.log" && break; sleep 0.1; done
  read -r _ _ backend_port rooms_port < <(grep '^READY' "$work/srv.log")
  export PADLARK_BACKEND_ADDRESS="127.0.0.1:$backend_port" PADLARK_ROOMS_ADDRESS="127.0.0.1:$rooms_port"
  local pids=() seed=5 role=late
  for name in "$first" "$second"; do
    { online_prefix "$name"; moment_tail "$moment" $role; echo "dump $work/$name.json"; } >"$work/$name.script"
    role=early
    local shot="$out/$moment-$(echo "$name" | tr 'A-Z' 'a-z').png"
    "$app/padlark" --seed $seed --profile "$work/$name" --script "$work/$name.script" --screenshot "$shot" \
      --frames 1 2>"$work/$name.log" &
    pids+=($!)
    seed=$((seed + 1))
  done
  local ok=0
  for pid in "${pids[@]}"; do wait "$pid" || ok=1; done
  kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true; server_pid=""
  [ $ok = 0 ] || { echo "a run failed:"; tail -3 "$work/Ann.log" "$work/Bob.log"; exit 1; }
  python3 - "$work/Ann.json" "$work/Bob.json" <<'PY'
import json, sys
def warned(o):
    if isinstance(o, dict):
        if o.get("name") == "WarningPanel" and o.get("active") is True: return True
        return any(warned(v) for v in o.values())
    if isinstance(o, list): return any(warned(v) for v in o)
    return False
sys.exit(1 if any(warned(json.load(open(p))) for p in sys.argv[1:]) else 0)
PY
}

for moment in ${MOMENTS:-waiting toss midgame}; do
  run_pair "$moment" Ann Bob || run_pair "$moment" Bob Ann || { echo "$moment: warned in both orders"; exit 1; }
  echo "$moment: $out/$moment-ann.png $out/$moment-bob.png"
done
