#!/usr/bin/env bash
# List pages per second from build/tenantsim over one kept-alive connection.
#   bench/tenantsim_pages.sh [REQUESTS] [SEED]
# Build first: cmake --build build --target tenantsim bench_tenantsim_pages
# TENANTSIM_BIN picks another server binary, e.g. an older build to compare.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
requests=${1:-2000}
seed=${2:-publications=5000,authorities=2000,hard-copies=2000}

server_bin=${TENANTSIM_BIN:-$build/tenantsim}
for bin in "$server_bin" "$build/bench/bench_tenantsim_pages"; do
    [[ -x $bin ]] || { echo "missing $bin; build it first" >&2; exit 2; }
done

work=$(mktemp -d)
server=
cleanup() {
    [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

export no_proxy=127.0.0.1,localhost,::1
"$server_bin" --seed "$seed" --ready-file "$work/ready.json" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 200); do
    [[ -s $work/ready.json ]] && break
    kill -0 "$server" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
    sleep 0.05
done
[[ -s $work/ready.json ]] || { echo "tenantsim did not get ready" >&2; exit 1; }

echo "$server_bin --seed $seed"
"$build/bench/bench_tenantsim_pages" --ready-file "$work/ready.json" --requests "$requests" \
    --server-pid "$server"
