#!/usr/bin/env bash
# The room service against the reference room server in one run:
#   1. the reference (Colyseus, from the room-load peer folder) under its Node load client,
#   2. our service under the same Node load client (driver padlark.mjs),
#   3. our service under the C++ driver rooms_load.
# Usage: bench/rooms_load/compare.sh <build dir> [pairs, default 50,200,500] [reps, default 3]
# Needs Node.js 20 and npm (the reference's packages are installed into a temporary copy).
set -euo pipefail
build=$(cd "${1:?usage: compare.sh <build dir> [pairs] [reps]}" && pwd)
pairs=${2:-50,200,500}
reps=${3:-3}
workers=${WORKERS:-4}
threads=${SERVER_THREADS:-4}
here=$(cd "$(dirname "$0")" && pwd)
ref=${PADLARK_ROOM_LOAD_REF:-$here/../../../shared/peers/room-load}
work=$(mktemp -d /tmp/room-load.XXXXXX)
cp -r "$ref"/. "$work"/
chmod -R u+w "$work"
cp "$here/padlark.mjs" "$work/drivers/"
(cd "$work" && npm install --no-audit --no-fund > /dev/null)
echo "== reference server, Node load client ($workers workers)"
(cd "$work" && node run-matrix.mjs --pairs "$pairs" --reps "$reps" --workers "$workers" --port 25680 --out "$work/reference")
echo "== padlark rooms ($threads threads), Node load client ($workers workers)"
(cd "$work" && node run-matrix.mjs --driver padlark --pairs "$pairs" --reps "$reps" --workers "$workers" --port 25681 \
  --out "$work/padlark" --server-cmd "$build/bench/rooms_load/rooms_load --serve {port} --server-threads $threads")
echo "== padlark rooms ($threads threads), C++ load driver"
"$build/bench/rooms_load/rooms_load" --pairs "$pairs" --reps "$reps" --server-threads "$threads"
echo "results in $work"
