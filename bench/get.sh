#!/usr/bin/env bash
# One record: `shelvora publications get ID -o json` against one `curl` GET of the same record
# from the same seeded tenantsim (headers of the client's own request, the token from an
# owner-only config file), in one hyperfine run; medians, CPU, the ratio and peak RSS. Reports
# figures only. Writes bench/results/get.md (GET_RESULTS to write elsewhere).
#
#   bench/get.sh                  # 200 runs each
#   GET_RUNS=50 GET_CLIENT=/tmp/shelvora-before bench/get.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SHELVORA_BUILD_DIR:-$root/build}
runs=${GET_RUNS:-200}
results=${GET_RESULTS:-$root/bench/results/get.md}
cli=${GET_CLIENT:-$build/shelvora}
"$root/scripts/bootstrap" >/dev/null
SHELVORA_BUILD_TARGETS="shelvora tenantsim" "$root/scripts/build" >/dev/null

# shellcheck source=bench/measure.sh
. "$root/bench/measure.sh"
bench_scratch shelvora-get
start_tenantsim get --seed publications=100
ready="$scratch/ready-get"
base=$(ready_value "$ready" base_url)
export SHELVORA_TOKEN
SHELVORA_TOKEN=$(ready_value "$ready" token)
"$cli" context set bench --host "$base" >/dev/null
"$cli" context use bench >/dev/null
id=$("$cli" publications list -o json |
    python3 -c 'import json, sys; print(json.loads(sys.stdin.readline())["id"])')
[ -n "$id" ] || { echo "get: no publication to fetch" >&2; exit 1; }
cat >"$scratch/curl.conf" <<CONF
silent
show-error
fail
header = "Authorization: Bearer $SHELVORA_TOKEN"
header = "Accept: application/json"
url = "$base/publications/$id"
output = "/dev/null"
CONF
curl -K "$scratch/curl.conf" # a check that the baseline works

hyperfine --warmup 10 --runs "$runs" -N --export-json "$scratch/times.json" \
    --command-name "curl GET" "curl -K $scratch/curl.conf" \
    --command-name "publications get" "$cli publications get $id -o json" \
    >"$scratch/hyperfine.log"

{
    echo "# One record: \`publications get\` against one curl GET"
    echo
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)," \
        "$runs runs each after 10 warm-up runs (hyperfine, no shell), plain HTTP on loopback," \
        "client $cli."
    echo
    timing_table "$scratch/times.json" "curl GET"
    echo
    echo "Peak RSS (MiB, highest of three runs): publications get" \
        "$(peak_rss_mib "$cli" publications get "$id" -o json), curl" \
        "$(peak_rss_mib curl -K "$scratch/curl.conf")."
} >"$results"
cat "$results"
