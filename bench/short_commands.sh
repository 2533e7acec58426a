#!/usr/bin/env bash
# Start-up of the commands that never touch the network (`version`, `--help`, `context
# current`, `completion bash` and a static `__complete` answer) against the process floor
# (`/bin/true`) and a small C program that loads its TLS stack (`curl --version`), all in one
# hyperfine run: medians, CPU, each as a multiple of /bin/true, and peak RSS. Reports figures
# only. Writes bench/results/short_commands.md (SHORT_COMMANDS_RESULTS to write elsewhere).
#
#   bench/short_commands.sh                      # 200 runs each
#   SHORT_COMMANDS_RUNS=50 bench/short_commands.sh
#   SHORT_COMMANDS_CLIENT=/tmp/shelvora-before bench/short_commands.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SHELVORA_BUILD_DIR:-$root/build}
runs=${SHORT_COMMANDS_RUNS:-200}
results=${SHORT_COMMANDS_RESULTS:-$root/bench/results/short_commands.md}
cli=${SHORT_COMMANDS_CLIENT:-$build/shelvora}
"$root/scripts/bootstrap" >/dev/null
SHELVORA_BUILD_TARGETS="shelvora" "$root/scripts/build" >/dev/null

# shellcheck source=bench/measure.sh
. "$root/bench/measure.sh"
bench_scratch shelvora-short
# A configured context, so that `context current` has something to print.
"$cli" context set bench --host https://tenant.example >/dev/null
"$cli" context use bench >/dev/null

# name|command (hyperfine runs it without a shell)
commands=(
    "/bin/true|/bin/true"
    "curl --version|curl --version"
    "shelvora version|$cli version"
    "shelvora --help|$cli --help"
    "shelvora context current|$cli context current"
    "shelvora completion bash|$cli completion bash"
    "shelvora __complete p|$cli __complete p"
)
args=(--warmup 20 --runs "$runs" --export-json "$scratch/times.json" -N)
for c in "${commands[@]}"; do
    IFS='|' read -r name command <<<"$c"
    args+=("--command-name=$name" "$command")
done
hyperfine "${args[@]}" >"$scratch/hyperfine.log"

{
    echo "# Start-up of the commands that stay off the network"
    echo
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)," \
        "$runs runs each after 20 warm-up runs (hyperfine, no shell), client $cli."
    echo
    timing_table "$scratch/times.json" /bin/true
    echo
    echo "| command | peak RSS [MiB] | shared libraries loaded |"
    echo "|---|---:|---:|"
    for c in "${commands[@]}"; do
        IFS='|' read -r name command <<<"$c"
        # shellcheck disable=SC2086
        rss=$(peak_rss_mib $command)
        # shellcheck disable=SC2086
        libs=$(LD_DEBUG=files $command 2>&1 >/dev/null | grep -c 'calling init:' || true)
        echo "| $name | $rss | $libs |"
    done
} >"$results"
cat "$results"
