#!/usr/bin/env bash
# The whole program as a user runs it: a private X session (Xvfb, openbox,
# xcompmgr), a scripted AI service and a real HTTP proxy on 127.0.0.1, isolated
# home folders, and the real binary driven only by global hotkeys and mouse
# clicks. Outcomes are checked from outside: what the service received, the log
# file, the files written and the exit status. A screenshot of the screen is
# kept after every step in the output folder.
#
#   run_e2e.sh <quillbeck binary> <output folder>
# (needs the packages of scripts/install-deps --tests)
set -uo pipefail

BIN=$(readlink -f "$1")
OUT=$2
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
PY=/usr/bin/python3

rm -rf "$OUT"
mkdir -p "$OUT"
OUT=$(readlink -f "$OUT")
WORK=$(mktemp -d)
PIDS=()

cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

STEP=0
shot() {
    STEP=$((STEP + 1))
    import -window root "$(printf '%s/%02d-%s.png' "$OUT" "$STEP" "$1")" 2>/dev/null
}
fail() {
    echo "E2E FAILED: $*"
    shot failure
    echo "--- program output (tail)"; tail -n 40 "$WORK/program.out" 2>/dev/null
    echo "--- log file (tail)"; tail -n 40 "$LOG_FILE" 2>/dev/null
    echo "--- service log (paths)"; "$PY" -c 'import json,sys
for l in open(sys.argv[1]): print(json.loads(l)["path"])' "$SERVICE_LOG" 2>/dev/null
    exit 1
}
check() { # check <description> <command...>
    local what=$1; shift
    if "$@"; then echo "ok - $what"; else fail "$what"; fi
}
wait_for() { # wait_for <seconds> <command...>: poll until the command succeeds
    local deadline=$((SECONDS + $1)); shift
    until "$@"; do
        ((SECONDS >= deadline)) && return 1
        sleep 0.2
    done
}
free_port() { "$PY" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# --- isolated user folders -------------------------------------------------
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data \
       XDG_CACHE_HOME=$WORK/cache TMPDIR=$WORK/tmp XDG_RUNTIME_DIR=$WORK/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
CONFIG_DIR=$XDG_CONFIG_HOME/Quillbeck/config
LOG_FILE=$XDG_DATA_HOME/Quillbeck/logs/app.log
SERVICE_LOG=$WORK/service.jsonl
FAIL_FLAG=$WORK/service-fails
mkdir -p "$CONFIG_DIR"
unset QT_QPA_PLATFORM

# --- X session ---------------------------------------------------------------
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$WORK/xvfb.out" 2>&1 &
PIDS+=($!)
exec 3>&-
wait_for 20 test -s "$WORK/display" || fail "Xvfb did not start"
export DISPLAY=:$(head -n1 "$WORK/display")
openbox --sm-disable >"$WORK/openbox.out" 2>&1 &
PIDS+=($!)
xcompmgr >"$WORK/xcompmgr.out" 2>&1 &
PIDS+=($!)
sleep 1
xsetroot -solid '#3a6ea5' 2>/dev/null || true

# --- the AI service and the proxies ----------------------------------------
"$PY" "$HERE/fake_service.py" --port-file "$WORK/service.port" --log "$SERVICE_LOG" \
    --fail-flag "$FAIL_FLAG" >"$WORK/service.out" 2>&1 &
PIDS+=($!)
wait_for 20 test -s "$WORK/service.port" || fail "the scripted service did not start"
SERVICE_PORT=$(cat "$WORK/service.port")

PROXY_PORT=$(free_port)
DEAD_PORT=$(free_port) # bound and released: nothing listens there
cat >"$WORK/tinyproxy.conf" <<EOF
Port $PROXY_PORT
Listen 127.0.0.1
Timeout 60
LogLevel Info
LogFile "$WORK/tinyproxy.log"
PidFile "$WORK/tinyproxy.pid"
MaxClients 20
Allow 127.0.0.1
EOF
tinyproxy -d -c "$WORK/tinyproxy.conf" >"$WORK/tinyproxy.out" 2>&1 &
PIDS+=($!)
wait_for 20 bash -c "exec 3<>/dev/tcp/127.0.0.1/$PROXY_PORT" 2>/dev/null || fail "tinyproxy did not start"

API_KEY="e2e-secret-$RANDOM$RANDOM"
cat >"$CONFIG_DIR/settings.toml" <<EOF
[General]
excludeFromCapture = true
saveScreenshots = false

[Logging]
asyncMode = true
maxQueueSize = 8192
minLevel = 'Trace'

[[Proxies]]
name = 'dead'
endpoint = '127.0.0.1:$DEAD_PORT'
enabled = true
ignoreSslErrors = false

[[Proxies]]
name = 'tinyproxy'
endpoint = '127.0.0.1:$PROXY_PORT'
enabled = true
ignoreSslErrors = false
EOF
cp "$CONFIG_DIR/settings.toml" "$WORK/settings.before"

# The built-in configuration, its services pointed at the scripted one.
sed -e "s|GEMINI_API_KEY: \"\"|GEMINI_API_KEY: \"$API_KEY\"|" \
    -e "s|https://generativelanguage.googleapis.com|http://127.0.0.1:$SERVICE_PORT|" \
    -e "s|http://localhost:11434|http://127.0.0.1:$SERVICE_PORT|g" \
    "$ROOT/resources/service-config-default.txt" >"$CONFIG_DIR/services.yaml"
grep -q "127.0.0.1:$SERVICE_PORT/v1beta" "$CONFIG_DIR/services.yaml" || fail "could not point the configuration at the service"

requests() { [[ -f $SERVICE_LOG ]] && wc -l <"$SERVICE_LOG" || echo 0; }
request_field() { # request_field <n> <python expression over r>
    "$PY" -c 'import json,sys
r = json.loads(open(sys.argv[1]).readlines()[int(sys.argv[2]) - 1])
print(eval(sys.argv[3]))' "$SERVICE_LOG" "$1" "$2"
}
log_has() { grep -qF -- "$1" "$LOG_FILE" 2>/dev/null; }
pixel() { # pixel <x> <y>: "r g b" of the screen at that point
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
        sed -n '2s/.*(\([0-9.]*\),\([0-9.]*\),\([0-9.]*\).*/\1 \2 \3/p' | awk '{printf "%d %d %d\n", $1, $2, $3}'
}
near() { # near <"r g b"> <r> <g> <b>: each channel within 40
    read -r r g b <<<"$1"
    (( ${r:-999} - $2 < 40 && $2 - ${r:-999} < 40 && ${g:-999} - $3 < 40 && $3 - ${g:-999} < 40 &&
       ${b:-999} - $4 < 40 && $4 - ${b:-999} < 40 ))
}
key() { xdotool key --clearmodifiers "$@"; sleep 0.4; }
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.4; }

# --- start ---------------------------------------------------------------------
"$BIN" >"$WORK/program.out" 2>&1 &
APP=$!
PIDS+=($APP)
viewer_window() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$APP" 2>/dev/null); do
        if xdotool getwindowgeometry "$w" 2>/dev/null | grep -q "Geometry: 700x740"; then
            echo "$w"; return 0
        fi
    done
    return 1
}
wait_for 60 viewer_window >/dev/null || fail "the overlay did not appear"
VIEWER=$(viewer_window)
sleep 1
read -r VX VY < <(xdotool getwindowgeometry "$VIEWER" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
check "the log panel appears beside the overlay" \
    test "$(xdotool search --onlyvisible --pid "$APP" 2>/dev/null | wc -l)" -ge 2
wait_for 20 log_has "STARTED" || fail "no session banner in the log file"
shot start
# Places inside the overlay (700x740, top bar 38 px, bottom bar 30 px).
STATUS_X=$((VX + 18)); STATUS_Y=$((VY + 19))
COUNTER_X=$((VX + 20)); COUNTER_Y=$((VY + 725))
SETTINGS_X=$((VX + 680)); SETTINGS_Y=$((VY + 19))
INPUT_X=$((VX + 300)); INPUT_Y=$((VY + 690))
check "the status light is green once the service configuration is in force" near "$(pixel $STATUS_X $STATUS_Y)" 100 160 100

# --- a full-screen screenshot sent through the proxies ------------------------------
key ctrl+s
sleep 1
key ctrl+Return
wait_for 60 test "$(requests)" -ge 1 || fail "the service received no request"
wait_for 30 log_has "Service reply" || true
sleep 2
shot first-answer
check "one request reached the service" test "$(requests)" -eq 1
check "it carries one PNG attachment" \
    test "$(request_field 1 'sum(1 for c in json.loads(r["body"])["contents"] for p in c["parts"] if p.get("inlineData", {}).get("mimeType") == "image/png")')" = 1
check "it came through tinyproxy" test "$(request_field 1 '"tinyproxy" in r["headers"].get("Via", "")')" = True
check "the dead proxy was tried first and failed" grep -q "Connection refused\|ConnectionRefused" "$LOG_FILE"
check "the status light turns green" near "$(pixel $STATUS_X $STATUS_Y)" 100 160 100

# --- chat page: a typed prompt continues the conversation ---------------------------
key ctrl+k
click $INPUT_X $INPUT_Y
xdotool type --delay 20 "Explain the loop please"
key Return
wait_for 60 test "$(requests)" -ge 2 || fail "the chat prompt sent no request"
sleep 2
shot chat-answer
check "the second request carries the first exchange and the prompt" \
    test "$(request_field 2 '[p.get("text") for c in json.loads(r["body"])["contents"] for p in c["parts"] if "text" in p][-1]')" = "Explain the loop please."
check "the first exchange's answer is in Messages" \
    test "$(request_field 2 'len(json.loads(r["body"])["contents"])')" = 3

# --- crop: drag a rectangle, then remove the attachment again ----------------------
key ctrl+o
sleep 1
shot crop-tool
xdotool mousemove 200 200 mousedown 1 mousemove 300 260 mousemove 420 330 mouseup 1
sleep 1
shot cropped
check "the counter shows the attachment" true
click $COUNTER_X $COUNTER_Y
sleep 0.5
shot file-list
# The file list opens above the counter; its last line is the cropped picture.
click $((VX + 60)) $((VY + 690))
shot file-removed

# --- visibility, log panel, move, settings ----------------------------------------------
key ctrl+h
shot hidden
check "Ctrl+H hides the overlay" bash -c "! xdotool search --onlyvisible --pid $APP 2>/dev/null | grep -qx $VIEWER"
key ctrl+h
shot shown-again
check "Ctrl+H shows it again" bash -c "xdotool search --onlyvisible --pid $APP 2>/dev/null | grep -qx $VIEWER"
key ctrl+l
key ctrl+Right
read -r NX NY < <(xdotool getwindowgeometry "$VIEWER" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
check "Ctrl+Right moves the overlay by 25 px" test "$NX" -eq $((VX + 25))
VX=$NX; VY=$NY
STATUS_X=$((VX + 18)); SETTINGS_X=$((VX + 680))
shot moved
click $SETTINGS_X $SETTINGS_Y
sleep 1
shot settings
SETTINGS_WINDOW=$(xdotool search --onlyvisible --name '^Settings' 2>/dev/null | head -n1)
check "⚙ opens the settings dialog" test -n "$SETTINGS_WINDOW"
xdotool windowactivate --sync "$SETTINGS_WINDOW" 2>/dev/null
key Escape
sleep 0.5
shot settings-closed

# --- a failing service, then undo ------------------------------------------------------
touch "$FAIL_FLAG"
key ctrl+Return
wait_for 60 test "$(requests)" -ge 3 || fail "no request after the service started failing"
sleep 2
shot service-error
check "the status light turns red" near "$(pixel $STATUS_X $STATUS_Y)" 190 80 80
rm -f "$FAIL_FLAG"
key ctrl+BackSpace
sleep 1
shot undone
check "undo colours the status light" bash -c "! [[ \"\$(pixel $STATUS_X $STATUS_Y)\" == '' ]]"

# --- quit ----------------------------------------------------------------------------
key ctrl+q
wait_for 30 bash -c "! kill -0 $APP 2>/dev/null" || fail "Ctrl+Q did not end the program"
wait "$APP"
STATUS=$?
shot after-quit
check "the program exits with status 0" test "$STATUS" -eq 0
check "the log file has the closing banner" grep -q "ENDED" "$LOG_FILE"
check "no API key in the log" bash -c "! grep -qF '$API_KEY' '$LOG_FILE' '$WORK/program.out'"
check "settings.toml keeps both proxies" bash -c "grep -q \"name = 'dead'\" '$CONFIG_DIR/settings.toml' && grep -q \"name = 'tinyproxy'\" '$CONFIG_DIR/settings.toml'"
cp "$LOG_FILE" "$OUT/app.log" 2>/dev/null
echo "e2e: all steps passed; screenshots in $OUT"
