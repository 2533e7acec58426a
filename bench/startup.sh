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

scratch=$(mktemp -d -t shelvora-startup.XXXXXX)
sim_pid=''
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" no_proxy=127.0.0.1,localhost,::1
mkdir -p "$HOME"
unset DO_NOT_TRACK SHELVORA_TELEMETRY SHELVORA_TELEMETRY_DISABLED OTEL_EXPORTER_OTLP_ENDPOINT \
    OTEL_EXPORTER_OTLP_TRACES_ENDPOINT OTEL_EXPORTER_OTLP_HEADERS

"$root/build/tenantsim" --addr 127.0.0.1:0 --seed publications=1 \
    --ready-file "$scratch/ready.json" >"$scratch/tenantsim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    [ -f "$scratch/ready.json" ] && break
    sleep 0.1
done
origin=$(sed -n 's/^ *"origin": "\([^"]*\)",\{0,1\}$/\1/p' "$scratch/ready.json")
[ -n "$origin" ] || { echo "startup: tenantsim did not start" >&2; exit 1; }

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

# A table of hyperfine's JSON export: median, fastest and slowest wall time, and the mean CPU
# time (user + system), which swings less with the load of a shared machine than wall time.
timing_table() {
    python3 - "$1" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
print("| variant | median wall [ms] | fastest [ms] | slowest [ms] | mean CPU [ms] |")
print("|---|---:|---:|---:|---:|")
for r in results:
    t = [x * 1000 for x in r["times"]]
    print(f"| {r['command']} | {statistics.median(t):.1f} | {min(t):.1f} | {max(t):.1f} | "
          f"{(r['user'] + r['system']) * 1000:.1f} |")
PY
}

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
    token=$(sed -n 's/^ *"token": "\([^"]*\)",\{0,1\}$/\1/p' "$scratch/ready.json")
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
