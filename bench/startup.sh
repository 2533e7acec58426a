#!/usr/bin/env bash
# Start-up cost of a short command (`shelvora version`) with telemetry off for each kind of
# reason, and on (exporting to a local tenantsim's trace sink), measured with hyperfine; plus
# the threads, sockets and files each variant asks the kernel for (strace), which show that a
# run with telemetry off starts nothing for it. Writes bench/results/startup.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${STARTUP_RUNS:-200}
results=${STARTUP_RESULTS:-$root/bench/results/startup.md}
cli=${STARTUP_CLIENT:-$root/build/shelvora}
"$root/scripts/bootstrap" >/dev/null
SHELVORA_BUILD_TARGETS="shelvora tenantsim" "$root/scripts/build" >/dev/null

build=${SHELVORA_BUILD_DIR:-$root/build}
# shellcheck source=bench/measure.sh
. "$root/bench/measure.sh"
bench_scratch shelvora-startup
# The variants below choose the telemetry decision themselves.
unset DO_NOT_TRACK SHELVORA_TELEMETRY SHELVORA_TELEMETRY_DISABLED OTEL_EXPORTER_OTLP_ENDPOINT \
    OTEL_EXPORTER_OTLP_TRACES_ENDPOINT OTEL_EXPORTER_OTLP_HEADERS

start_tenantsim sink --seed publications=1
origin=$(ready_value "$scratch/ready-sink" origin)

# name|environment of the run
variants=(
    "off: development build (the default)|"
    "off: DO_NOT_TRACK=1|DO_NOT_TRACK=1"
    "off: stored in config.yaml|XDG_CONFIG_HOME=$scratch/stored"
    "on: one trace to the sink|SHELVORA_TELEMETRY=on OTEL_EXPORTER_OTLP_ENDPOINT=$origin"
)
command_for() { echo "env $1 $cli version"; }
XDG_CONFIG_HOME="$scratch/stored" "$cli" telemetry off 2>/dev/null

args=(--warmup 20 --runs "$runs" --export-json "$scratch/times.json" -N)
for v in "${variants[@]}"; do
    IFS='|' read -r name env <<<"$v"
    args+=(--command-name "$name" "$(command_for "$env")")
done
hyperfine "${args[@]}" >"$scratch/hyperfine.log"

{
    echo "# Start-up: \`shelvora version\` with telemetry off and on"
    echo
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)," \
        "$runs runs each (hyperfine, no shell)."
    echo
    timing_table "$scratch/times.json"
    echo
    echo "What each run asks the kernel for (strace -f, one run):"
    echo
    echo "| variant | threads started | sockets | files opened |"
    echo "|---|---|---|---|"
    for v in "${variants[@]}"; do
        IFS='|' read -r name env <<<"$v"
        # shellcheck disable=SC2046
        strace -f -qq -e trace=clone,clone3,socket,openat -o "$scratch/strace.txt" \
            $(command_for "$env") >/dev/null 2>&1
        threads=$(grep -cE 'clone3?\(' "$scratch/strace.txt" || true)
        sockets=$(grep -cE 'socket\(' "$scratch/strace.txt" || true)
        files=$(grep -E 'openat\(' "$scratch/strace.txt" | grep -vc ENOENT || true)
        echo "| $name | $threads | $sockets | $files |"
    done

    # A collector that never answers costs the flush limit (2 s); one that refuses at once,
    # next to nothing. Few runs: each of the first takes seconds.
    token=$(ready_value "$scratch/ready-sink" token)
    curl -s -o /dev/null -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
        -d '{"spec":"POST /v1/traces latency=30000"}' "$origin/_sim/faults"
    hyperfine --runs 5 -N --export-json "$scratch/slow.json" \
        --command-name "on: collector never answers" \
        "env SHELVORA_TELEMETRY=on OTEL_EXPORTER_OTLP_ENDPOINT=$origin $cli version" \
        --command-name "on: collector refuses the connection" \
        "env SHELVORA_TELEMETRY=on OTEL_EXPORTER_OTLP_ENDPOINT=http://127.0.0.1:9 $cli version" \
        >"$scratch/hyperfine-slow.log" 2>&1
    echo
    echo "Collectors that fail (5 runs each):"
    echo
    timing_table "$scratch/slow.json"
} >"$results"
cat "$results"
