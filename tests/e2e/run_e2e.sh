#!/usr/bin/env bash
# The whole program as a user runs it: a private X session (Xvfb, openbox,
# xcompmgr), a scripted AI service and a real HTTP proxy on 127.0.0.1, isolated
# home folders, and the real binary driven only by global hotkeys and mouse
# clicks. Outcomes are checked from outside: what the service received, the log
# file, the files written, pixels of the screen and the exit status. A
# screenshot of the screen is kept after every step in the output folder.
#
#   run_e2e.sh <quillbeck binary> <output folder>
# (needs the packages of scripts/install-deps --tests)
set -uo pipefail

BIN=$(readlink -f "$1")
OUT=$2
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
PY=/usr/bin/python3
TIME_LIMIT=${QB_E2E_TIME_LIMIT:-280} # seconds for the whole run, then it fails and cleans up

rm -rf "$OUT"
mkdir -p "$OUT"
OUT=$(readlink -f "$OUT")
WORK=$(mktemp -d)
PIDS=()
APP=

cleanup() {
    trap - EXIT INT TERM
    [[ -n ${WATCHDOG:-} ]] && kill "$WATCHDOG" 2>/dev/null
    # The program first, then the session and services it used; each by its id.
    local pid
    for pid in $APP "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    local deadline=$((SECONDS + 5))
    for pid in $APP "${PIDS[@]}"; do
        while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    cp "$WORK/program.out" "$OUT/program.out" 2>/dev/null
    cp "$LOG_FILE" "$OUT/app.log" 2>/dev/null
    cp -r "$SCREENSHOTS" "$OUT/screenshots-written" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'echo "E2E FAILED: interrupted, or no end within ${TIME_LIMIT}s"; exit 1' INT TERM
# Fails the run, with its clean-up, when it takes too long. Its sleep goes with
# it and holds no output open, so nothing outlives the run.
(
    exec >/dev/null 2>&1
    trap 'kill "$nap"; exit 0' TERM
    sleep "$TIME_LIMIT" &
    nap=$!
    wait "$nap" && kill -TERM $$
) &
WATCHDOG=$!

STEP=0
shot() { # shot <name>: the screen now, as the next numbered PNG; its path in SHOT
    STEP=$((STEP + 1))
    SHOT=$(printf '%s/%02d-%s.png' "$OUT" "$STEP" "$1")
    import -window root "$SHOT" 2>/dev/null
}
fail() {
    echo "E2E FAILED: $*"
    shot failure
    echo "--- program output (tail)"; tail -n 40 "$WORK/program.out" 2>/dev/null
    echo "--- log file (tail)"; tail -n 60 "$LOG_FILE" 2>/dev/null | cut -c1-400
    echo "--- service log (paths)"; "$PY" -c 'import json,sys
for l in open(sys.argv[1]): print(json.loads(l)["path"])' "$SERVICE_LOG" 2>/dev/null
    exit 1
}
check() { # check <description> <command...>
    local what=$1; shift
    if "$@"; then echo "ok - $what"; else fail "$what"; fi
}
wait_for() { # wait_for <seconds> <command...>: polls until the command succeeds
    local deadline=$((SECONDS + $1)); shift
    until "$@"; do
        ((SECONDS >= deadline)) && return 1
        sleep 0.1
    done
}
expect() { # expect <seconds> <description> <command...>: waits for a condition, fails without it
    local limit=$1 what=$2; shift 2
    if wait_for "$limit" "$@"; then echo "ok - $what"; else fail "$what (waited ${limit}s)"; fi
}
free_port() { "$PY" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# --- isolated user folders -------------------------------------------------
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data \
       XDG_CACHE_HOME=$WORK/cache TMPDIR=$WORK/tmp XDG_RUNTIME_DIR=$WORK/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# A single-instance name of this run's own: a running Quillbeck holds the real one.
export QB_SINGLE_INSTANCE_NAME=quillbeck-e2e-$$
CONFIG_DIR=$XDG_CONFIG_HOME/Quillbeck/config
LOG_FILE=$XDG_DATA_HOME/Quillbeck/logs/app.log
SCREENSHOTS=$HOME/Pictures/Screenshots
SERVICE_LOG=$WORK/service.jsonl
FAIL_FLAG=$WORK/service-fails
HOLD_FLAG=$WORK/service-holds
mkdir -p "$CONFIG_DIR"
unset QT_QPA_PLATFORM SESSION_MANAGER
# The program exits through its Quit action; leaks and sanitizer reports must show.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tests/lsan.supp:print_suppressions=0}

# --- X session ---------------------------------------------------------------
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$WORK/xvfb.out" 2>&1 &
PIDS+=($!)
exec 3>&-
wait_for 30 test -s "$WORK/display" || fail "Xvfb did not start"
export DISPLAY=:$(head -n1 "$WORK/display")
openbox --sm-disable >"$WORK/openbox.out" 2>&1 &
PIDS+=($!)
# openbox is up once it has claimed the window manager's selection.
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for 30 wm_running || fail "openbox did not start"
xcompmgr >"$WORK/xcompmgr.out" 2>&1 &
PIDS+=($!)
compositor_running() { xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 && kill -0 "${PIDS[-1]}" 2>/dev/null; }
wait_for 10 compositor_running || fail "xcompmgr did not start"

# --- the AI service and the proxies ----------------------------------------
API_KEY="e2e-secret-$RANDOM$RANDOM"
"$PY" "$HERE/fake_service.py" --port-file "$WORK/service.port" --log "$SERVICE_LOG" \
    --fail-flag "$FAIL_FLAG" --hold-flag "$HOLD_FLAG" --api-key "$API_KEY" >"$WORK/service.out" 2>&1 &
PIDS+=($!)
wait_for 30 test -s "$WORK/service.port" || fail "the scripted service did not start"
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
proxy_listens() { (exec 3<>"/dev/tcp/127.0.0.1/$PROXY_PORT") 2>/dev/null; }
wait_for 30 proxy_listens || fail "tinyproxy did not start"

{
    cat <<EOF
[General]
excludeFromCapture = true
saveScreenshots = true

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
    # The default hotkeys: without a Hotkeys array the settings hold none.
    for pair in Quit:Ctrl+Q ToggleVisibility:Ctrl+H TogglePageMode:Ctrl+K ToggleLogPanel:Ctrl+L \
                TakeScreenshot:Ctrl+S Crop:Ctrl+O MoveUp:Ctrl+Up MoveDown:Ctrl+Down MoveLeft:Ctrl+Left \
                MoveRight:Ctrl+Right UndoLastAction:Ctrl+Backspace SendCurrentRequest:Ctrl+Enter \
                ReloadConfig:Ctrl+R; do
        printf "\n[[Hotkeys]]\naction = '%s'\nshortcut = '%s'\nenabled = true\n" "${pair%%:*}" "${pair#*:}"
    done
} >"$CONFIG_DIR/settings.toml"
cp "$CONFIG_DIR/settings.toml" "$WORK/settings.before"

# The built-in configuration, its services pointed at the scripted one.
sed -e "s|GEMINI_API_KEY: \"\"|GEMINI_API_KEY: \"$API_KEY\"|" \
    -e "s|https://generativelanguage.googleapis.com|http://127.0.0.1:$SERVICE_PORT|" \
    -e "s|http://localhost:11434|http://127.0.0.1:$SERVICE_PORT|g" \
    "$ROOT/resources/service-config-default.txt" >"$CONFIG_DIR/services.yaml"
grep -q "127.0.0.1:$SERVICE_PORT/v1beta" "$CONFIG_DIR/services.yaml" || fail "could not point the configuration at the service"

# --- what is checked from outside --------------------------------------------
requests() { [[ -f $SERVICE_LOG ]] && wc -l <"$SERVICE_LOG" || echo 0; }
requests_are() { test "$(requests)" -eq "$1"; }
request_field() { # request_field <n> <python expression over r (the request) and body (its JSON)>
    "$PY" -c 'import json,sys
r = json.loads(open(sys.argv[1]).readlines()[int(sys.argv[2]) - 1])
try: body = json.loads(r["body"])
except ValueError: body = None
print(eval(sys.argv[3]))' "$SERVICE_LOG" "$1" "$2"
}
log_has() { grep -qF -- "$1" "$LOG_FILE" 2>/dev/null; }
log_count() { grep -cF -- "$1" "$LOG_FILE" 2>/dev/null; }
log_count_is() { test "$(log_count "$2")" -eq "$1"; }
log_order() { # log_order <first> <second>: both logged, the first before the second
    local a b
    a=$(grep -nF -- "$1" "$LOG_FILE" | head -n1 | cut -d: -f1)
    b=$(grep -nF -- "$2" "$LOG_FILE" | head -n1 | cut -d: -f1)
    [[ -n $a && -n $b ]] && ((a < b))
}
pixel() { # pixel <x> <y> [png]: "r g b" at that point of the screen or of a screenshot
    local src=${3:-}
    if [[ -n $src ]]; then
        convert "$src" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null
    else
        import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null
    fi | sed -n '2s/^[^(]*(\([0-9.]*\),\([0-9.]*\),\([0-9.]*\).*/\1 \2 \3/p' | awk '{printf "%d %d %d\n", $1, $2, $3}'
}
near() { # near <"r g b"> <#rrggbb>: each channel within 12
    local r g b
    read -r r g b <<<"$1"
    local er=$((16#${2:1:2})) eg=$((16#${2:3:2})) eb=$((16#${2:5:2}))
    [[ -n $b ]] && ((r - er < 12 && er - r < 12 && g - eg < 12 && eg - g < 12 && b - eb < 12 && eb - b < 12))
}
pixel_is() { near "$(pixel "$1" "$2" "${4:-}")" "$3"; } # pixel_is <x> <y> <#rrggbb> [png]
colour_count() { # colour_count <png> <WxH+X+Y> <#rrggbb>: pixels of about that colour in the area
    convert "$1" -crop "$2" +repage -alpha off -fuzz 4% -fill black +opaque "$3" -fill white -opaque "$3" \
        -format '%[fx:round(mean*w*h)]' info: 2>/dev/null
}
shows_colour() { test "$(colour_count "$@")" -gt 20; } # shows_colour <png> <area> <#rrggbb>
status_is() { pixel_is "$STATUS_X" "$STATUS_Y" "$1"; }
screenshots_written() { find "$SCREENSHOTS" -name 'screenshot_*.png' 2>/dev/null | wc -l; }
screenshots_written_are() { test "$(screenshots_written)" -eq "$1"; }

# Keys go to the X server like a keyboard's; the program sees them through its global hotkeys.
key() { xdotool key --clearmodifiers "$@"; }
click() { xdotool mousemove --sync "$1" "$2" click 1; }
windows_of_app() { xdotool search --onlyvisible --pid "$APP" 2>/dev/null; }
geometry() { # geometry <window>: "x y w h"
    xdotool getwindowgeometry "$1" 2>/dev/null |
        awk '/Position/ {split($2, p, ","); x = p[1]; y = p[2]} /Geometry/ {split($2, s, "x"); print x, y, s[1], s[2]}'
}
window_sized() { # window_sized <WxH>: the first visible window of the program with that size
    local w
    for w in $(windows_of_app); do
        read -r _ _ ww hh < <(geometry "$w")
        if [[ "${ww}x${hh}" == "$1" ]]; then echo "$w"; return 0; fi
    done
    return 1
}
new_window() { # a window of the program shown since BEFORE was taken
    windows_of_app | grep -vxF "$BEFORE" | head -n1 | grep .
}
is_visible() { windows_of_app | grep -qx "$1"; }
is_hidden() { ! is_visible "$1"; }
viewer_at() { # viewer_at <x> <y>
    local x y
    read -r x y _ _ < <(geometry "$VIEWER")
    [[ $x == "$1" && $y == "$2" ]]
}
place() { # the places inside the overlay (700x740: top bar 38 px, bottom bar 30 px)
    read -r VX VY _ _ < <(geometry "$VIEWER")
    STATUS_X=$((VX + 18)); STATUS_Y=$((VY + 19))
    SETTINGS_X=$((VX + 680)); SETTINGS_Y=$((VY + 19))
    COUNTER_X=$((VX + 20)); COUNTER_Y=$((VY + 725))
    INPUT_X=$((VX + 300)); INPUT_Y=$((VY + 685))
    SEND_X=$((VX + 635)); SEND_Y=$((VY + 685))
    PAGE="660x660+$((VX + 10))+$((VY + 40))" # the page between the bars
}

GREEN='#64a064' RED='#be5050' YELLOW='#d4a017' BLUE='#648cc8' DARK_RED='#800000' SEND_BLUE='#4da6ff'
KEYWORD='#f92672' # the highlighter's colour of reserved words ("return", "for")

# --- start ---------------------------------------------------------------------
"$BIN" >"$WORK/program.out" 2>&1 &
APP=$!
expect 60 "the overlay appears" window_sized 700x740
VIEWER=$(window_sized 700x740)
place
expect 20 "the log panel appears beside the overlay" test "$(windows_of_app | wc -l)" -ge 2
LOG_PANEL=$(windows_of_app | grep -vx "$VIEWER" | head -n1)
read -r LX _ _ _ < <(geometry "$LOG_PANEL")
check "the log panel stands right of the overlay" test "$LX" -ge $((VX + 700))
expect 20 "the log file opens with the session banner" log_has "PROGRAM SESSION STARTED"
expect 30 "the first request is selected" \
    log_has 'Set request info "Google > Gemini/gemini-2.5-flash > AnalyzeTaskImageEng"'
expect 30 "the status light turns green once the service configuration is in force" status_is "$GREEN"
# The empty page, rgba(30, 30, 30, 220), over the compositor's grey (128): translucent, not
# opaque. The light can turn green before the compositor has drawn the page blended.
expect 10 "the overlay's page is translucent" pixel_is $((VX + 350)) $((VY + 400)) '#2b2b2b'
shot start

# --- a full-screen screenshot sent through the proxies ------------------------------
key ctrl+s
expect 30 "Ctrl+S attaches a screenshot of the screen" log_count_is 1 "Added mime data"
expect 10 "the screenshot is written as a PNG file" screenshots_written_are 1
read -r SW SH < <(identify -format '%w %h\n' "$SCREENSHOTS"/screenshot_*.png)
check "the screenshot has the screen's size" test "$SW x $SH" = "1920 x 1080"
check "the overlay was hidden for it (the desktop shows where it stands)" \
    pixel_is $((VX + 350)) $((VY + 400)) '#808080' "$(ls "$SCREENSHOTS"/screenshot_*.png)"
key ctrl+Return
expect 60 "the service receives the request" requests_are 1
expect 60 "the answer arrives through tinyproxy" log_has "Proxy tinyproxy succeeded"
expect 30 "the status light is green after the answer" status_is "$GREEN"
sleep 0.5 # the page paints after the status
shot first-answer
check "exactly one request reached the service" requests_are 1
check "it went to the Gemini endpoint, with no key in its URL" \
    test "$(request_field 1 'r["path"]')" = /v1beta/models/gemini-2.5-flash:generateContent
check "it carried the key in its header" test "$(request_field 1 'r["headers"].get("x-goog-api-key")')" = "$API_KEY"
check "it carries one PNG attachment" \
    test "$(request_field 1 'sum(1 for c in body["contents"] for p in c["parts"] if p.get("inlineData", {}).get("mimeType") == "image/png")')" = 1
check "it came through tinyproxy" test "$(request_field 1 '"tinyproxy" in r["headers"].get("Via", "")')" = True
check "the dead proxy was tried first and counted as failed" log_order "Proxy dead failed" "Proxy tinyproxy succeeded"
check "the answer's code block is highlighted on the page" shows_colour "$SHOT" "$PAGE" "$KEYWORD"

# --- chat page: a typed prompt continues the conversation ---------------------------
key ctrl+k
expect 10 "Ctrl+K shows the chat page" pixel_is "$SEND_X" "$SEND_Y" "$SEND_BLUE"
click "$INPUT_X" "$INPUT_Y"
xdotool type --delay 30 "Explain the loop please"
key Return
expect 60 "the typed prompt sends a second request" requests_are 2
expect 60 "its answer arrives" log_count_is 2 "Proxy tinyproxy succeeded"
expect 30 "the status light is green after the second answer" status_is "$GREEN"
sleep 0.5
shot chat-answer
check "the second request ends with the typed prompt" \
    test "$(request_field 2 'body["contents"][-1]["parts"][0]["text"]')" = "Explain the loop please."
check "its Messages hold the first exchange: the question and the service's answer" \
    test "$(request_field 2 '[c["role"] for c in body["contents"]] == ["user", "model", "user"] and body["contents"][1]["parts"][0]["text"].startswith("# Answer 1")')" = True
check "the first exchange keeps its picture" \
    test "$(request_field 2 '"inlineData" in body["contents"][0]["parts"][1]')" = True
check "the chat page shows the highlighted answer" shows_colour "$SHOT" "$PAGE" "$KEYWORD"

# --- crop: drag a rectangle, then remove the attachment again ----------------------
key ctrl+o
expect 20 "Ctrl+O opens the crop tool over the screen" window_sized 1920x1080
sleep 0.5 # the tool grabs the screen as it shows
shot crop-tool
# A rectangle over the overlay's top left corner, status light included.
xdotool mousemove --sync $((VX - 40)) $((VY - 40)) mousedown 1 mousemove --sync $((VX + 60)) $((VY + 20)) \
    mousemove --sync $((VX + 180)) $((VY + 90)) mouseup 1
expect 20 "the cropped picture is attached" log_count_is 2 "Added mime data"
expect 10 "and written as a PNG file" screenshots_written_are 2
check "the crop tool is gone" bash -c "! xdotool search --onlyvisible --pid $APP 2>/dev/null | while read -r w; do xdotool getwindowgeometry \$w; done | grep -q 1920x1080"
CROPPED=$(ls -t "$SCREENSHOTS"/screenshot_*.png | head -n1)
read -r CW CH < <(identify -format '%w %h\n' "$CROPPED")
check "the cropped picture is the dragged rectangle (${CW}x${CH})" test $((CW - 220)) -ge 0 -a $((CW - 220)) -le 1 -a $((CH - 130)) -ge 0 -a $((CH - 130)) -le 1
check "it shows the status light where it was dragged over" pixel_is 58 59 "$GREEN" "$CROPPED"
shot cropped
BEFORE=$(windows_of_app)
click "$COUNTER_X" "$COUNTER_Y"
expect 10 "a click on the counter opens the file list" new_window
FILE_LIST=$(new_window)
read -r FX FY FW FH < <(geometry "$FILE_LIST")
shot file-list
check "the file list stands above the counter" test $((FY + FH)) -le "$COUNTER_Y"
# Its lines are the pending files in order; the last is the cropped picture.
click $((FX + 40)) $((FY + FH - 16))
expect 10 "a click on the cropped picture's line removes it" log_has "File menu item clicked:  \"$(basename "$CROPPED")\""
expect 10 "the file list closes" is_hidden "$FILE_LIST"
shot file-removed

# --- visibility, log panel, move, settings ----------------------------------------------
key ctrl+h
expect 10 "Ctrl+H hides the overlay and the log panel" bash -c "! xdotool search --onlyvisible --pid $APP >/dev/null 2>&1"
shot hidden
key ctrl+h
expect 10 "a second Ctrl+H shows them again" is_visible "$VIEWER"
expect 10 "the overlay is back where it was" viewer_at "$VX" "$VY"
expect 10 "with the log panel" is_visible "$LOG_PANEL"
shot shown-again
key ctrl+l
expect 10 "Ctrl+L hides the log panel" is_hidden "$LOG_PANEL"
check "and leaves the overlay shown" is_visible "$VIEWER"
OLD_X=$VX OLD_Y=$VY
key ctrl+Right
expect 10 "Ctrl+Right moves the overlay 25 px right" viewer_at $((OLD_X + 25)) "$OLD_Y"
key ctrl+Down
expect 10 "Ctrl+Down moves it 25 px down" viewer_at $((OLD_X + 25)) $((OLD_Y + 25))
place
expect 10 "the status light moved with it" status_is "$GREEN"
shot moved
click "$SETTINGS_X" "$SETTINGS_Y"
settings_window() { xdotool search --onlyvisible --name '^Settings$' 2>/dev/null | head -n1 | grep .; }
expect 20 "⚙ opens the settings dialog" settings_window
SETTINGS=$(settings_window)
sleep 0.5
shot settings
read -r DX DY DW DH < <(geometry "$SETTINGS")
click $((DX + 226)) $((DY + 10)) # the Proxies tab, with the counts of the requests sent
sleep 0.5
shot settings-proxies
# The button box reads OK, Save, Cancel, Apply from the left, at the bottom right.
click $((DX + DW - 160)) $((DY + DH - 45))
expect 10 "Cancel closes it" bash -c "! xdotool search --onlyvisible --name '^Settings\$' >/dev/null 2>&1"
expect 10 "and reports it" log_has "Settings cancelled"
shot settings-closed

# --- a failing service, a request in flight, undo ---------------------------------------
touch "$FAIL_FLAG"
key ctrl+Return
expect 60 "the failing service is asked through tinyproxy" requests_are 3
expect 60 "the failure is reported" log_has "Service error (500)"
expect 20 "the status light turns red" status_is "$RED"
sleep 0.5
shot service-error
check "the failed question's bubble is dark red" shows_colour "$SHOT" "$PAGE" "$DARK_RED"
rm -f "$FAIL_FLAG"
touch "$HOLD_FLAG"
key ctrl+Return
expect 60 "a held request is in flight" requests_are 4
expect 20 "the status light is blue while it is processed" status_is "$BLUE"
shot processing
key ctrl+BackSpace
expect 10 "undo cancels the request in flight" log_has "Cancelled current request"
expect 10 "the status light turns amber" status_is "$YELLOW"
rm -f "$HOLD_FLAG"
key ctrl+BackSpace
expect 10 "a second undo removes the last pending picture" log_has "Deleted last screenshot"
check "the status light stays amber" status_is "$YELLOW"
sleep 0.5
shot undone
check "the cancelled question's bubble is dark red" shows_colour "$SHOT" "$PAGE" "$DARK_RED"
check "no reply was shown for the cancelled request" test "$(log_count "Proxy tinyproxy succeeded")" -eq 2

# --- another service: Ollama's chat request, sent directly -----------------------------
BEFORE=$(windows_of_app)
click $((VX + 600)) "$COUNTER_Y"
expect 10 "a click on the request's name opens the request list" new_window
REQUEST_LIST=$(new_window)
read -r QX QY QW QH < <(geometry "$REQUEST_LIST")
check "the request list opens below the overlay" test "$QY" -ge $((VY + 730))
shot request-list
# The configuration's requests from the top; the last is one of Ollama's chat requests.
click $((QX + 60)) $((QY + QH - 14))
expect 10 "choosing a request names it in the overlay" log_has 'Set request info "Ollama > gemma3:27b > AnalyzeImagesChat2"'
expect 10 "the request list closes" is_hidden "$REQUEST_LIST"
key ctrl+Return
expect 60 "Ollama's chat request reaches the service" requests_are 5
check "directly: the request uses no proxy" test "$(request_field 5 'r["path"] == "/api/chat" and "Via" not in r["headers"]')" = True
check "in Ollama's chat form" test "$(request_field 5 'body["model"] == "gemma3:27b" and body["messages"][-1]["role"] == "user"')" = True
expect 30 "its answer arrives" log_count_is 3 "Received QNetworkReply: QNetworkReply::NoError"
expect 30 "the status light is green again" status_is "$GREEN"
sleep 0.5
shot ollama-answer
check "the answer's code is highlighted" shows_colour "$SHOT" "$PAGE" "$KEYWORD"

# --- quit ----------------------------------------------------------------------------
key ctrl+q
program_ended() { ! kill -0 "$APP" 2>/dev/null; }
expect 60 "Ctrl+Q ends the program" program_ended
wait "$APP"
STATUS=$?
APP=
shot after-quit
check "the program exits with status 0 (it was $STATUS)" test "$STATUS" -eq 0
check "no sanitizer report" bash -c "! grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' '$WORK/program.out'"
check "the log file has the closing banner" log_has "PROGRAM SESSION ENDED"
check "no API key in the log or on the console" bash -c "! grep -rqF '$API_KEY' '$XDG_DATA_HOME' '$WORK/program.out'"
check "settings.toml is left as it was" cmp -s "$WORK/settings.before" "$CONFIG_DIR/settings.toml"
check "services.yaml is left as it was" grep -q "127.0.0.1:$SERVICE_PORT/v1beta" "$CONFIG_DIR/services.yaml"
echo "e2e: all steps passed; screenshots in $OUT"
