#!/usr/bin/env bash
# A crash of the copy that started this machine's services strands nobody: Ann's
# copy starts them, Bob's joins, Ann's is killed (SIGKILL, no clean-up at all);
# the services stay for Bob, whose profile lookup still gets its answer, and
# leave once Bob's copy has ended too.
# Usage: machine_services_crash.sh BUILD_APP_DIR SOURCE_DIR
set -euo pipefail
app="$1"
work=$(mktemp -d /tmp/padlark-machine-crash.XXXXXX)
ann=""; bob=""
cleanup() { for p in $ann $bob; do kill -9 "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
export PADLARK_SERVICES_DATADIR="$work/services" PADLARK_SERVICES_BACKENDPORT=0 PADLARK_SERVICES_ROOMSPORT=0
export PADLARK_SERVICES_LINGERSECONDS=0 PADLARK_BACKEND_HASHOPSLIMIT=1 PADLARK_BACKEND_HASHMEMLIMITKIB=8
unset PADLARK_BACKEND_ADDRESS PADLARK_ROOMS_ADDRESS
# A profile lookup is a copy's first backend call; Ann then stays until killed.
printf 'scene _PaP_same_device_Gameplay\nframes 2\nclick UserProfilePlayer1ButtonClick\nrealtime 60\n' >"$work/ann.script"
# Bob joins through the menu's connection test; his lookup comes after the crash.
printf 'scene _PlayingMode\nrealtime 2\nscene _PaP_same_device_Gameplay\nframes 2\nclick UserProfilePlayer1ButtonClick\nrealtime 2\n' >"$work/bob.script"
wait_for() {  # wait_for FILE TEXT: up to 20 s
    for _ in $(seq 400); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
    echo "never saw \"$2\" in $1:"; cat "$1"; exit 1
}
"$app/padlark" --headless --profile "$work/ann" --script "$work/ann.script" >/dev/null 2>"$work/ann.log" &
ann=$!
wait_for "$work/ann.log" "services: backend .*(started"
read -r _ served _ < <(grep '^READY' "$work/services/services.log")
"$app/padlark" --headless --profile "$work/bob" --script "$work/bob.script" >/dev/null 2>"$work/bob.log" &
bob=$!
wait_for "$work/bob.log" "services: backend .*(joined"
kill -9 "$ann"; wait "$ann" 2>/dev/null || true; ann=""
sleep 0.5
kill -0 "$served" 2>/dev/null || { echo "the services left with the copy that started them"; exit 1; }
wait "$bob" || { echo "Bob's copy failed:"; tail -5 "$work/bob.log"; exit 1; }
bob=""
# The backend's answer: a record, none, or a refusal with its code (0 would be no answer at all).
grep -qE "profile lookup (found no record|failed \(application error [1-9])" "$work/bob.log" ||
    { echo "Bob's lookup after the crash got no answer from the services:"; cat "$work/bob.log"; exit 1; }
for _ in $(seq 100); do kill -0 "$served" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$served" 2>/dev/null; then echo "the services stayed after the last copy ended"; exit 1; fi
echo "the services outlived the crashed copy that started them, served the other, and left after it"
