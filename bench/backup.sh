#!/usr/bin/env bash
# Times `shelvora backup create` against shell baselines over the same files from one seeded
# tenantsim, and reports the three targets of the backup as ratios measured in this run:
#
#   1. first run (everything downloaded and hashed) vs `xargs -P4 curl` of the same download
#      URLs plus `openssl dgst -sha256` and `-md5` over the files;
#   2. second run (everything copied forward and verified) vs `cp -r` of the snapshot plus
#      `openssl dgst -sha256` over the copy; `backup verify` of a snapshot vs `openssl dgst`
#      with the same digests over its files; and the SHA-256 throughput of the program's
#      digest code (bench_digest) vs `openssl speed -evp sha256`;
#   3. peak RSS of a full backup of 10 small files vs 10 large ones.
#
# Reports figures only; nothing here fails on a duration.
#
#   bench/backup.sh
#   BACKUP_BENCH_FILES=200 BACKUP_BENCH_FILE_MB=10 bench/backup.sh   # closer to the issue's load
#   BACKUP_BENCH_CLIENT=/tmp/shelvora-before bench/backup.sh          # another build of the client
#
# The table goes to standard output and to bench/results/backup.md (BACKUP_BENCH_RESULTS).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SHELVORA_BUILD_DIR:-$root/build}
files=${BACKUP_BENCH_FILES:-40}
file_mb=${BACKUP_BENCH_FILE_MB:-4}
rounds=${BACKUP_BENCH_ROUNDS:-3}
rss_small_mb=${BACKUP_BENCH_RSS_SMALL_MB:-1}
rss_large_mb=${BACKUP_BENCH_RSS_LARGE_MB:-200}
results=${BACKUP_BENCH_RESULTS:-$root/bench/results/backup.md}

"$root/scripts/bootstrap"
SHELVORA_BUILD_TARGETS="shelvora tenantsim bench_digest" "$root/scripts/build" >/dev/null

# shellcheck source=bench/measure.sh
. "$root/bench/measure.sh"
bench_scratch shelvora-bench-backup
shelvora=${BACKUP_BENCH_CLIENT:-$build/shelvora}

# start_backup_tenantsim NAME FILES MB: one publication per PDF asset of MB MiB, nothing
# else. The seed makes assets of up to 9 MiB; with MB 0 the publications start without any.
start_backup_tenantsim() {
    local name=$1 n=$2 mb=$3
    local assets=$n
    [ "$mb" -gt 0 ] || assets=0
    local seed="publications=$n,assets=$assets,covers=0,authorities=0,collections=0"
    seed+=",hard-copies=0,users=0,tasks=0,asset-bytes=$((mb * 1024 * 1024))"
    start_tenantsim "$name" --seed "$seed" --max-upload-bytes $((1 << 40))
}

# use_tenantsim NAME: the CLI's context and curl's owner-only config (no token on a command line).
use_tenantsim() {
    local ready="$scratch/ready-$1"
    base=$(ready_value "$ready" base_url)
    SHELVORA_TOKEN=$(ready_value "$ready" token)
    export SHELVORA_TOKEN
    "$shelvora" context set "bench-$1" --host "$base" >/dev/null 2>&1
    "$shelvora" context use "bench-$1" >/dev/null 2>&1
    printf 'silent\nshow-error\nfail\nheader = "Authorization: Bearer %s"\n' "$SHELVORA_TOKEN" \
        >"$scratch/auth.conf"
}

paired() { paste -d' ' "$1" "$2" | awk '{print $1 / $4}' >"$scratch/paired"; median "$scratch/paired" 1 1 %.2f; }

# Every download URL of the account, read before the clock starts (the baseline gets them free).
download_urls() {
    local page=1 ids
    : >"$scratch/urls"
    while :; do
        ids=$(curl -K "$scratch/auth.conf" "$base/publications/all?per_page=100&page=$page" |
            jq -r '.records[].id')
        [ -n "$ids" ] || break
        for id in $ids; do
            curl -K "$scratch/auth.conf" "$base/publications/$id" | jq -r '.assets[].url' >>"$scratch/urls"
        done
        page=$((page + 1))
    done
}

# The baselines, as scripts so /usr/bin/time sees one process tree each.
cat >"$scratch/fetch.sh" <<EOF
set -e
rm -rf "$scratch/dl" && mkdir "$scratch/dl" && cd "$scratch/dl"
xargs -P4 -n 8 curl -sf --remote-name-all <"$scratch/urls"
openssl dgst -sha256 * >/dev/null
openssl dgst -md5 * >/dev/null
EOF
cat >"$scratch/copy.sh" <<EOF
set -e
rm -rf "$scratch/copy"
cp -r "\$1" "$scratch/copy"
find "$scratch/copy" -type f -print0 | xargs -0 openssl dgst -sha256 >/dev/null
EOF

# Snapshot names are per second: a new run waits for the next one.
next_second() { sleep 1.05; }
latest_snapshot() { find "$1" -mindepth 1 -maxdepth 1 -type d | sort | tail -n 1; }

# upload_assets NAME MB: one PDF of MB MiB uploaded through the CLI to each of the 10
# publications of tenantsim NAME (files larger than the seed makes).
upload_assets() {
    use_tenantsim "$1"
    { printf '%%PDF-1.4\n'; head -c $(($2 * 1024 * 1024)) /dev/urandom; printf '\n%%%%EOF\n'; } \
        >"$scratch/upload.pdf"
    for id in $(seq 10); do
        "$shelvora" assets upload -f "$scratch/upload.pdf" --publication "$id" >/dev/null
    done
    rm -f "$scratch/upload.pdf"
}

start_backup_tenantsim main "$files" "$file_mb"
start_backup_tenantsim rss-small 10 0
start_backup_tenantsim rss-large 10 0
upload_assets rss-small "$rss_small_mb"
upload_assets rss-large "$rss_large_mb"

use_tenantsim main
download_urls
url_count=$(wc -l <"$scratch/urls")
if [ "$url_count" -ne "$files" ]; then
    echo "backup bench: expected $files download URLs, found $url_count" >&2
    exit 1
fi

# 1. First runs (a fresh repository each time) against curl + openssl dgst.
first_log=$scratch/first.log fetch_log=$scratch/fetch.log
for _ in $(seq "$rounds"); do
    rm -rf "$scratch/fresh"
    measure "$first_log" "$shelvora" backup create "$scratch/fresh"
    measure "$fetch_log" bash "$scratch/fetch.sh"
done
[ -f "$(latest_snapshot "$scratch/fresh")/manifest.json" ] || {
    echo "backup bench: the first run left no complete snapshot" >&2
    exit 1
}

# 2. Second runs (copy-forward from the latest snapshot) against cp -r + openssl dgst -sha256.
repo=$scratch/repo
"$shelvora" backup create "$repo" >/dev/null
second_log=$scratch/second.log copy_log=$scratch/copy.log
for _ in $(seq "$rounds"); do
    previous=$(latest_snapshot "$repo")
    # Only the latest snapshot is needed to copy from; keeps the disk use flat.
    find "$repo" -mindepth 1 -maxdepth 1 -type d ! -path "$previous" -exec rm -rf {} +
    next_second
    measure "$second_log" "$shelvora" backup create "$repo"
    measure "$copy_log" bash "$scratch/copy.sh" "$previous"
done
next_second
downloaded_again=$("$shelvora" backup create "$repo" -o json 2>/dev/null | jq '.downloaded') || true

# Verification of the latest snapshot against openssl hashing the same files with the same
# digests (SHA-256 of every file, MD5 of the assets, whose checksums the seed exposes).
cat >"$scratch/digest.sh" <<EOF
set -e
find "\$1" -type f ! -name manifest.json ! -name README.md -print0 | xargs -0 openssl dgst -sha256 >/dev/null
find "\$1" -type f -path '*/assets/*' -print0 | xargs -0 openssl dgst -md5 >/dev/null
EOF
verify_log=$scratch/verify.log digest_log=$scratch/digest.log
latest=$(latest_snapshot "$repo")
for _ in $(seq "$rounds"); do
    measure "$verify_log" "$shelvora" backup verify "$latest"
    measure "$digest_log" bash "$scratch/digest.sh" "$latest"
done

# Hashing throughput: the program's digest code vs openssl's own.
ours=$("$build/bench/bench_digest" --benchmark_format=json 2>/dev/null |
    jq '.benchmarks[0].bytes_per_second')
theirs=$(openssl speed -evp sha256 -bytes 1048576 -seconds 3 2>/dev/null |
    awk '$1 == "sha256" {sub(/k$/, "", $NF); print $NF * 1000}')

# 3. Peak RSS of full backups: 10 small files vs 10 large ones.
rss_log=()
for name in rss-small rss-large; do
    use_tenantsim "$name"
    rm -rf "$scratch/rss"
    measure "$scratch/$name.log" "$shelvora" backup create --full "$scratch/rss"
    rss_log+=("$scratch/$name.log")
done
rm -rf "$scratch/rss"

first_ms=$(median "$first_log" 1 1e-6) fetch_ms=$(median "$fetch_log" 1 1e-6)
second_ms=$(median "$second_log" 1 1e-6) copy_ms=$(median "$copy_log" 1 1e-6)
verify_ms=$(median "$verify_log" 1 1e-6) digest_ms=$(median "$digest_log" 1 1e-6)
small_rss=$(max_rss_mib "${rss_log[0]}") large_rss=$(max_rss_mib "${rss_log[1]}")
hash_pct=$(awk -v o="$ours" -v t="$theirs" 'BEGIN {printf "%.0f", 100 * o / t}')
rss_ratio=$(awk -v s="$small_rss" -v l="$large_rss" 'BEGIN {printf "%.2f", l / s}')

table=$(
    cat <<EOF
Backup of $files PDFs of $file_mb MiB from one tenantsim on loopback, $rounds rounds each
(median wall time in ms; paired = median of the per-round ratios); $(date -u '+%Y-%m-%d %H:%M UTC'),
load $(cut -d' ' -f1-3 /proc/loadavg).

| Target | shelvora | baseline | ratio | paired | goal |
|---|---|---|---|---|---|
| first run vs xargs -P4 curl + openssl dgst -sha256, -md5 | $first_ms | $fetch_ms | $(awk -v a="$first_ms" -v b="$fetch_ms" 'BEGIN {printf "%.2f", a / b}')× | $(paired "$first_log" "$fetch_log")× | ≤ 1.1× |
| second run vs cp -r + openssl dgst -sha256 | $second_ms | $copy_ms | $(awk -v a="$second_ms" -v b="$copy_ms" 'BEGIN {printf "%.2f", a / b}')× | $(paired "$second_log" "$copy_log")× | ≤ 1.2× |
| backup verify vs openssl dgst -sha256, -md5 over the snapshot | $verify_ms | $digest_ms | $(awk -v a="$verify_ms" -v b="$digest_ms" 'BEGIN {printf "%.2f", a / b}')× | $(paired "$verify_log" "$digest_log")× | ≤ 1.1× |
| SHA-256 throughput vs openssl speed (MB/s) | $(awk -v o="$ours" 'BEGIN {printf "%.0f", o / 1e6}') | $(awk -v t="$theirs" 'BEGIN {printf "%.0f", t / 1e6}') | ${hash_pct} % | | ≥ 80 % |
| peak RSS (MiB), 10 × $rss_small_mb MiB vs 10 × $rss_large_mb MiB | $large_rss | $small_rss | ${rss_ratio}× | | 1 ± 0.1 |

A last second run downloaded ${downloaded_again:-?} files (0 expected). CPU time (user + system, median):
first run $(median "$first_log" 3 1000) ms vs $(median "$fetch_log" 3 1000) ms, second run
$(median "$second_log" 3 1000) ms vs $(median "$copy_log" 3 1000) ms.
EOF
)
printf '%s\n' "$table"
mkdir -p "$(dirname "$results")"
printf '# bench/backup.sh\n\n%s\n' "$table" >"$results"
