#!/usr/bin/env bash
# Start-up to the first shown overlay window and peak resident memory of the
# real program, beside a minimal frameless translucent Qt window measured in
# the same run (alternating, several runs, median and range); then the CPU the
# program uses while idle for 60 s with the overlay shown. Runs in an X
# session of its own (Xvfb, openbox, xcompmgr). Set QB_IDLE_SECONDS to shorten
# the idle measurement.
set -uo pipefail
PROGRAM=@PROJECT_BINARY_DIR@/core/quillbeck
MINIMAL=@CMAKE_CURRENT_BINARY_DIR@/startup_minimal_overlay
RUNS=${QB_RUNS:-7}
IDLE=${QB_IDLE_SECONDS:-60}
unset QT_QPA_PLATFORM
WORK=$(mktemp -d)
PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT

exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
exec 3>&-
for _ in $(seq 100); do [[ -s $WORK/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$WORK/display")
openbox --sm-disable >/dev/null 2>&1 & PIDS+=($!)
xcompmgr >/dev/null 2>&1 & PIDS+=($!)
sleep 1

# Each program gets its own empty home, so a run of the real program is a first
# start (settings and service configuration written) when fresh, warm otherwise.
home_env() {
    local home=$1
    mkdir -p "$home/run" "$home/tmp" && chmod 700 "$home/run"
    echo "HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/run TMPDIR=$home/tmp"
}

# measure <binary> <home>: prints "<ms to first shown window> <peak RSS in KiB>"
measure() {
    local bin=$1 home=$2 start end pid
    start=$(date +%s%N)
    env $(home_env "$home") "$bin" >/dev/null 2>&1 &
    pid=$!
    until [[ -n $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null) ]]; do
        kill -0 "$pid" 2>/dev/null || { echo "fail 0"; return; }
        sleep 0.005
    done
    end=$(date +%s%N)
    sleep 1.5 # let it finish its start-up work before reading the peak
    local hwm
    hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
    kill "$pid"; wait "$pid" 2>/dev/null
    echo "$(( (end - start) / 1000000 )) $hwm"
}

stats() { # median, min and max of the numbers on stdin
    sort -n | awk '{a[NR]=$1} END {m = (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2; printf "%g (%g-%g)", m, a[1], a[NR]}'
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

read -r first_ms first_kb < <(measure "$PROGRAM" "$WORK/first")
echo "first start of the program (empty folders): ${first_ms} ms to the first shown window, peak ${first_kb} KiB"

: >"$WORK/p.ms"; : >"$WORK/p.kb"; : >"$WORK/m.ms"; : >"$WORK/m.kb"; : >"$WORK/r.ms"; : >"$WORK/r.kb"
for _ in $(seq "$RUNS"); do
    read -r pms pkb < <(measure "$PROGRAM" "$WORK/first")
    read -r mms mkb < <(measure "$MINIMAL" "$WORK/minimal")
    echo "$pms" >>"$WORK/p.ms"; echo "$pkb" >>"$WORK/p.kb"
    echo "$mms" >>"$WORK/m.ms"; echo "$mkb" >>"$WORK/m.kb"
    awk -v a="$pms" -v b="$mms" 'BEGIN {printf "%.3f\n", a / b}' >>"$WORK/r.ms"
    awk -v a="$pkb" -v b="$mkb" 'BEGIN {printf "%.3f\n", a / b}' >>"$WORK/r.kb"
done
echo "warm start, $RUNS runs each, alternating (median (min-max)):"
echo "  program: $(stats <"$WORK/p.ms") ms, peak $(stats <"$WORK/p.kb") KiB"
echo "  minimal: $(stats <"$WORK/m.ms") ms, peak $(stats <"$WORK/m.kb") KiB"
echo "  ratio start-up: $(stats <"$WORK/r.ms")   (aim <= 1.5)"
echo "  ratio peak memory: $(stats <"$WORK/r.kb")   (aim <= 1.5)"

env $(home_env "$WORK/first") "$PROGRAM" >/dev/null 2>&1 &
pid=$!
until [[ -n $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null) ]]; do sleep 0.05; done
sleep 3
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
t0=$(ticks "$pid"); s0=$(date +%s%N)
sleep "$IDLE"
t1=$(ticks "$pid"); s1=$(date +%s%N)
kill "$pid"; wait "$pid" 2>/dev/null
hz=$(getconf CLK_TCK)
awk -v t=$((t1 - t0)) -v hz="$hz" -v ns=$((s1 - s0)) \
    'BEGIN {printf "idle for %.0f s with the overlay shown: %.3f %% of one core (aim < 0.1 %%)\n", ns / 1e9, 100 * t / hz / (ns / 1e9)}'
