# Helpers shared by the shell benchmarks; sourced.

# bench_scratch NAME: a private folder $scratch, removed on exit together with the tenantsims
# whose process ids are added to $sims; and a throw-away user in it, so nothing of the real
# configuration, keychain or telemetry is touched.
bench_scratch() {
    scratch=$(mktemp -d -t "$1.XXXXXX")
    sims=()
    trap bench_cleanup EXIT
    trap 'exit 130' INT TERM
    export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" DO_NOT_TRACK=1
    export no_proxy=127.0.0.1,localhost,::1
    unset SHELVORA_HOST SHELVORA_OUTPUT SHELVORA_TOKEN SHELVORA_USERNAME SHELVORA_PASSWORD
    mkdir -p "$HOME"
    umask 077
}
bench_cleanup() {
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}

# start_tenantsim NAME [ARGUMENTS...]: starts $build/tenantsim on a loopback port with the
# given arguments (a --seed, limits) and waits until it has written its ready file,
# $scratch/ready-NAME; it is stopped on exit. A large seed takes a while to build.
start_tenantsim() {
    local name=$1 ready="$scratch/ready-$1"
    shift
    "$build/tenantsim" --addr 127.0.0.1:0 --ready-file "$ready" "$@" \
        >"$scratch/tenantsim-$name.log" 2>&1 &
    local pid=$!
    sims+=("$pid")
    for _ in $(seq 1200); do
        [ -s "$ready" ] && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "$(basename "$0"): tenantsim $name did not start:" >&2
    cat "$scratch/tenantsim-$name.log" >&2
    exit 1
}

# The value of one string member of a tenantsim ready file (one member per line).
ready_value() { sed -n "s/^ *\"$2\": \"\([^\"]*\)\",\{0,1\}\$/\1/p" "$1"; }

now_ns() { date +%s%N; }

# Runs one measured command: appends "<wall ns> <peak RSS KiB> <CPU s>" to $1.
measure() {
    local log=$1
    shift
    local start end
    start=$(now_ns)
    /usr/bin/time -f '%M %U %S' -o "$scratch/usage" "$@" >/dev/null
    end=$(now_ns)
    awk -v wall=$((end - start)) '{print wall, $1, $2 + $3}' "$scratch/usage" >>"$log"
}

# Median of column $2 of log $1, times $3, printed with format $4 (default: whole number).
median() { awk -v c="$2" '{print $c}' "$1" | sort -g | awk -v f="$3" -v fmt="${4:-%.0f}" '
    {v[NR]=$1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf fmt, m * f}'; }
min_ms() { awk '{print $1}' "$1" | sort -n | awk 'NR == 1 {printf "%.0f", $1 / 1e6}'; }
max_rss_mib() { awk '$2 > m {m = $2} END {printf "%.1f", m / 1024}' "$1"; }

# Peak RSS in MiB of the command, the highest of three runs (GNU time %M).
peak_rss_mib() {
    local log="$scratch/rss.log"
    : >"$log"
    for _ in 1 2 3; do measure "$log" "$@"; done
    max_rss_mib "$log"
}

# A table of hyperfine's JSON export $1: median, fastest and slowest wall time, the mean CPU
# time (user + system; it swings less with a shared machine's load than wall time), and, when
# $2 names one of the commands, each median as a multiple of that command's.
timing_table() {
    python3 - "$@" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
baseline = sys.argv[2] if len(sys.argv) > 2 else None
med = {r["command"]: statistics.median(r["times"]) for r in results}
head = "| command | median wall [ms] | fastest [ms] | slowest [ms] | mean CPU [ms] |"
rule = "|---|---:|---:|---:|---:|"
if baseline:
    head += f" × {baseline} |"
    rule += "---:|"
print(head)
print(rule)
for r in results:
    t = [x * 1000 for x in r["times"]]
    row = (f"| {r['command']} | {statistics.median(t):.1f} | {min(t):.1f} | {max(t):.1f} | "
           f"{(r['user'] + r['system']) * 1000:.1f} |")
    if baseline:
        row += f" {med[r['command']] / med[baseline]:.2f} |"
    print(row)
PY
}
