#!/bin/sh
# Runs the shared backend load shape against padlark-server.
#
#   bench/backend_load/run.sh BUILD_DIR [REPS] [extra load.mjs options]
#
# Copies the load tool of ../shared/peers/backend-load to /tmp (nothing is
# installed: our driver needs only node's built-ins), adds our driver, then for
# each repetition starts padlark-server on a fresh data folder (127.0.0.1 only)
# and runs every phase with 64 connections. Results: /tmp/padlark-backend-load/results.{md,json}
# (PADLARK_LOAD_WORK for another folder, PADLARK_LOAD_PORT for another port than 18420).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:?usage: run.sh BUILD_DIR [REPS] [load options]}
reps=${2:-3}
shift; [ $# -gt 0 ] && shift
peer=${PADLARK_LOAD_PEER:-$repo/../shared/peers/backend-load}
work=${PADLARK_LOAD_WORK:-/tmp/padlark-backend-load}
port=${PADLARK_LOAD_PORT:-18420}
rm -rf "$work/run" && mkdir -p "$work" && cp -r "$peer" "$work/run"
cp "$here/padlark.mjs" "$work/run/drivers/padlark.mjs"
export PADLARK_CONFIG="$repo/config/padlark.toml"
data="$work/data"
cd "$work/run"
node run-matrix.mjs --reps "$reps" --out "$work/results" --port "$port" --driver padlark \
  --url "http://127.0.0.1:{port}" \
  --server-cmd "$build/app/padlark-server --config ${PADLARK_LOAD_CONFIG:-$here/bench.toml} --address 127.0.0.1 --port {port} --no-rooms --data $data" \
  --reset-cmd "rm -rf $data" --db-pid-cmd none \
  --load-args "--workers 4 $*"
