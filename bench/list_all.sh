#!/usr/bin/env bash
# Streams every publication as NDJSON from a seeded tenantsim and compares the client with
# curl fetching the same pages, both as one process over one kept-alive connection and as a
# shell loop with a curl per page: wall time (medians of alternating runs) and peak RSS at two
# catalogue sizes. Reports figures only; nothing here fails on a duration.
#
#   bench/list_all.sh                 # 2,000 and 20,000 records, 11 rounds each
#   LIST_ALL_ROUNDS=3 LIST_ALL_LOOP_ROUNDS=1 bench/list_all.sh
#   LIST_ALL_SIZES="2000 20000 100000" bench/list_all.sh
#   LIST_ALL_CLIENT=/tmp/shelvora-before bench/list_all.sh   # another build of the client
#
# The table goes to standard output and to bench/results/list_all.md (LIST_ALL_RESULTS to
# write elsewhere).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SHELVORA_BUILD_DIR:-$root/build}
rounds=${LIST_ALL_ROUNDS:-11}
# A curl process per page costs seconds per round at the larger size, and its figure varies
# little, so it gets fewer rounds.
loop_rounds=${LIST_ALL_LOOP_ROUNDS:-3}
read -r -a sizes <<<"${LIST_ALL_SIZES:-2000 20000}"
results=${LIST_ALL_RESULTS:-$root/bench/results/list_all.md}
per_page=100

"$root/scripts/bootstrap"
SHELVORA_BUILD_TARGETS="shelvora tenantsim" "$root/scripts/build" >/dev/null

# shellcheck source=bench/measure.sh
. "$root/bench/measure.sh"
bench_scratch shelvora-bench

client=${LIST_ALL_CLIENT:-$build/shelvora}
shelvora=("$client" publications list --all -o json)

# The baselines: one curl process fetching every page over one kept-alive connection (the
# strictest one), and a shell loop starting curl once per page (what a script would do). The
# token stays in an owner-only file instead of on a command line.
write_curl_config() {
    local n=$1 base=$2 token=$3
    local pages=$(((n + per_page - 1) / per_page))
    cat >"$scratch/auth-$n.conf" <<EOF
silent
show-error
fail
header = "Authorization: Bearer $token"
header = "Accept: application/json"
EOF
    cp "$scratch/auth-$n.conf" "$scratch/curl-$n.conf"
    cat >>"$scratch/curl-$n.conf" <<EOF
url = "$base/publications/all?page=[1-$pages]&per_page=$per_page"
output = "/dev/null"
EOF
    cat >"$scratch/loop-$n.sh" <<EOF
for page in \$(seq 1 $pages); do
    curl -K "$scratch/auth-$n.conf" -o /dev/null "$base/publications/all?page=\$page&per_page=$per_page" || exit 1
done
EOF
}

for n in "${sizes[@]}"; do start_tenantsim "$n" --seed "publications=$n"; done

rows=()
for n in "${sizes[@]}"; do
    ready="$scratch/ready-$n"
    base=$(ready_value "$ready" base_url)
    export SHELVORA_TOKEN
    SHELVORA_TOKEN=$(ready_value "$ready" token)
    "$client" context set "list-$n" --host "$base" >/dev/null 2>&1
    "$client" context use "list-$n" >/dev/null 2>&1
    write_curl_config "$n" "$base" "$SHELVORA_TOKEN"

    # Timing a listing that is not complete would measure the wrong thing.
    lines=$("${shelvora[@]}" | wc -l)
    if [ "$lines" -ne "$n" ]; then
        echo "list_all: expected $n NDJSON lines from the client, got $lines" >&2
        exit 1
    fi
    curl -K "$scratch/curl-$n.conf" # warm-up of the baseline, and a check that it works

    client_log="$scratch/client-$n.log" curl_log="$scratch/curl-$n.log"
    # Alternating keeps the drift of a shared machine from favouring either side.
    for _ in $(seq "$rounds"); do
        measure "$client_log" "${shelvora[@]}"
        measure "$curl_log" curl -K "$scratch/curl-$n.conf"
    done
    loop_log="$scratch/loop-$n.log"
    for _ in $(seq "$loop_rounds"); do measure "$loop_log" bash "$scratch/loop-$n.sh"; done
    client_ms=$(median "$client_log" 1 1e-6) curl_ms=$(median "$curl_log" 1 1e-6)
    loop_ms=$(median "$loop_log" 1 1e-6)
    loop_ratio=$(awk -v c="$client_ms" -v b="$loop_ms" 'BEGIN {printf "%.2f", c / b}')
    ratio=$(awk -v c="$client_ms" -v b="$curl_ms" 'BEGIN {printf "%.2f", c / b}')
    # Both runs of a round see about the same load, so their quotient is the steadier figure.
    paste -d' ' "$client_log" "$curl_log" | awk '{print $1 / $4}' >"$scratch/paired-$n.log"
    paired=$(median "$scratch/paired-$n.log" 1 1 %.2f)
    rows+=("| $n | $(((n + per_page - 1) / per_page)) | $client_ms ($(min_ms "$client_log")) |\
 $curl_ms ($(min_ms "$curl_log")) | ${ratio}× | ${paired}× | $(median "$client_log" 3 1000) |\
 $(median "$curl_log" 3 1000) | $(max_rss_mib "$client_log") | $(max_rss_mib "$curl_log") |\
 $loop_ms | ${loop_ratio}× |")
done

report() {
    echo "# publications list --all -o json against a plain curl loop"
    echo
    echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "- client: $client, built from commit $("$client" version | sed -n 's/^commit: *//p')"
    echo "- machine: $(nproc) cores ($(sed -n 's/^model name\t*: //p' /proc/cpuinfo | head -1)), $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), shared with other jobs; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "- method: $rounds alternating rounds per size after one warm-up each; wall time is the median (fastest in brackets); the paired ratio is the median over rounds of shelvora / curl within a round; CPU is the median user + system time; RSS is the highest peak over the rounds (GNU time %M)"
    echo "- baselines: one curl process fetching the same $per_page-record pages of /publications/all over one kept-alive connection into /dev/null (\"curl\"); and a shell loop starting one curl per page (\"curl per page\", $loop_rounds rounds, median)"
    echo
    echo "| records | pages | shelvora wall ms | curl wall ms | ratio of medians | median paired ratio | shelvora CPU ms | curl CPU ms | shelvora peak RSS MiB | curl peak RSS MiB | curl per page wall ms | ratio to curl per page |"
    echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    printf '%s\n' "${rows[@]}"
}

mkdir -p "$(dirname "$results")"
report | tee "$results"
