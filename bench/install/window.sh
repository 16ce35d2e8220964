#!/usr/bin/env bash
# What the progress events cost when a real window listens to every one of them: installs a
# 256 MiB stand-in image of Corvane from the local site in the development hub's window on a
# private Xvfb display and, alternately in the same run, the same install through
# `quillfrost-hub-invoke`, whose events go to a file. Two pages take their turn in the window:
# the demo hub page, which redraws the app's row for each delivery of events (what the user
# sees), and bench/install/listening_page.html, which listens to the same events and draws
# nothing for them (what the hub itself spends on delivering them). Prints each round with the
# events each install sent and its ratio window / runner, and for each page the median ratio
# with the lowest and highest round.
#
#   bench/install/window.sh BUILD-DIR [ROUNDS] [IMAGE-BYTES]      defaults: 7 rounds of each page, 256 MiB
#
# Goals on the median round: listening page / runner <= 1.03; demo page / runner <= 1.10, where
# the X server draws in software, as on a machine without a graphics device.
#
# Needs the targets quillfrost-hub-dev, quillfrost-hub-invoke, quillfrost-demo-site and
# demo-site-content in BUILD-DIR, and the development ports (5174, 5175) free.
set -euo pipefail

build=$(cd "${1:?usage: window.sh BUILD-DIR [ROUNDS] [IMAGE-BYTES]}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$source_dir/bench/common/rounds.sh"
rounds=$(bench_rounds "${2:-}" 7)
image_bytes=$(bench_bytes "${3:-}" 268435456)
keys=$build/demo/site-keys
for needed in "$build/quillfrost-hub-dev" "$build/quillfrost-hub-invoke" "$build/testbed/quillfrost-demo-site" "$build/demo/site-content"; do
    [ -e "$needed" ] || { echo "missing $needed: build quillfrost-hub-dev quillfrost-hub-invoke quillfrost-demo-site demo-site-content" >&2; exit 2; }
done

work=$(mktemp -d)
pids=()
window_pid=""
cleanup() {
    [ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null
    exec 3>&- 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    chmod -R u+w "$work" 2>/dev/null
    rm -rf "$work" "$build/demo/Applications/Corvane.app"
}
trap cleanup EXIT

# The site's content with a large Corvane image, signed with the site's key.
cp -r "$build/demo/site-content" "$work/content"
"$source_dir/testbed/make-stand-in-app" --name Corvane --version 1.4.2 --payload-bytes "$image_bytes" --image "$work/content/corvane.dmg"
rm -f "$work/content/corvane.dmg.minisig"
minisign -S -s "$keys/demo-key.sec" -m "$work/content/corvane.dmg" -t file:corvane.dmg >/dev/null

# The site answers the page's report of each install only when this script says so. It reads
# its page file at each load, so the window shows the page last copied there.
mkfifo "$work/turn"
cp "$source_dir/testbed/site/hub_page.html" "$work/page.html"
"$build/testbed/quillfrost-demo-site" --keys "$keys" --content "$work/content" --page "$work/page.html" \
    --walk install-timing --report --pause-after install-time <"$work/turn" >"$work/site.out" 2>"$work/site.err" &
pids+=($!)
exec 3>"$work/turn"
# While the window installs, this script's own polling competes with it for the processor (a
# grep and a sleep every 50 ms cost about 0.45 s of an install on two cores, while the runner's
# install has no poller beside it), so that wait polls only twice a second.
wait_for_line() { # PATTERN COUNT SECONDS [INTERVAL]
    local deadline=$((SECONDS + $3))
    until [ "$(grep -c -- "$1" "$work/site.out" || true)" -ge "$2" ]; do
        [ $SECONDS -lt $deadline ] || { echo "timed out waiting for \"$1\"; site: $(cat "$work/site.err")" >&2; exit 1; }
        sleep "${4:-0.05}"
    done
}
wait_for_line '^site ready' 1 30
secure_origin=$(sed -n 's/^site ready .*(downloads and update feed at \(.*\))$/\1/p' "$work/site.out")
page=$(curl -s http://localhost:5174/hub)
token=$(printf '%s' "$page" | grep -o '"token":"[^"]*"' | head -n 1 | cut -d'"' -f4)
cookie=$(printf '%s' "$page" | grep -o '"cfAccessToken":"[^"]*"' | head -n 1 | cut -d'"' -f4)

mkdir -p "$work/Applications" "$work/home"
printf '{"downloadsOrigin":"%s","installerPublicKey":"%s","caFile":"%s","applicationsDir":"%s","toolsPath":"%s"}\n' \
    "$secure_origin" "$(tr -d '\n' <"$keys/demo-key.line")" "$keys/ca.pem" "$work/Applications" "$source_dir/testbed/macos-tools" \
    >"$work/runner.json"
arguments=$(printf '{"appId":"corvane","token":"%s","cfAccessToken":"%s"}' "$token" "$cookie")

Xvfb :95 -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1

reports=0
# Measures the install in the window showing PAGE against the runner's, round by round: the
# page starts its next install as soon as the site answers its report, so the window and the
# runner take strict turns, and each round pairs a window install with the runner's right after
# it. Prints the rounds and leaves their ratios in `ratios`.
measure_page() { # PAGE
    cp "$1" "$work/page.html"
    DISPLAY=:95 HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache XDG_CONFIG_HOME=$work/home/config \
        "$build/quillfrost-hub-dev" >>"$work/hub.out" 2>&1 &
    window_pid=$!
    ratios=()
    printf '%-6s %12s %14s %12s %14s %8s\n' round window_ms window_events runner_ms runner_events ratio
    # Round 0 is not counted: the first install in the window and the first through the runner
    # pay for starting up (the server's first answer, the page's first drawing of a progress bar).
    for round in $(seq 0 "$rounds"); do
        reports=$((reports + 1))
        wait_for_line '^report install-time ' "$reports" 600 0.5
        detail=$(grep '^report install-time ' "$work/site.out" | tail -n 1)
        case "$detail" in *'"result":{"ok":null}'*) ;; *) echo "window install failed: $detail" >&2; exit 1 ;; esac
        window_ms=$(printf '%s' "$detail" | sed 's/.*"milliseconds":\([0-9.]*\).*/\1/')
        window_events=$(printf '%s' "$detail" | sed 's/.*"events":\([0-9]*\).*/\1/')

        started=$(date +%s%N)
        "$build/quillfrost-hub-invoke" --config "$work/runner.json" install_app "$arguments" >"$work/runner.out" 2>"$work/runner.err"
        runner_ms=$(( ($(date +%s%N) - started) / 1000000 ))
        [ "$(tail -n 1 "$work/runner.out")" = null ] || { echo "runner install failed: $(tail -n 1 "$work/runner.out")" >&2; exit 1; }
        runner_events=$(grep -c '"event":"install-progress"' "$work/runner.err" || true)

        if [ "$round" -gt 0 ]; then
            ratios+=("$(bench_ratio "$window_ms" "$runner_ms")")
            printf '%-6s %12.0f %14s %12s %14s %8s\n' "$round" "$window_ms" "$window_events" "$runner_ms" "$runner_events" "${ratios[-1]}"
        fi
        # The page waits for its last report's answer while the window closes, so that it starts
        # no install that would be cut off.
        [ "$round" -lt "$rounds" ] || { kill "$window_pid"; wait "$window_pid" 2>/dev/null || true; window_pid=""; }
        echo go >&3
    done
}

printf 'image: %d bytes\n' "$(stat -c %s "$work/content/corvane.dmg")"
echo "the demo hub page, redrawing the app's row for each delivery of events:"
measure_page "$source_dir/testbed/site/hub_page.html"
read -r page_ratio page_low page_high < <(bench_median_spread 3 "${ratios[@]}")
page_events=$window_events
echo "a page listening to the same events without drawing anything for them:"
measure_page "$source_dir/bench/install/listening_page.html"
read -r own_ratio own_low own_high < <(bench_median_spread 3 "${ratios[@]}")
bench_print_figure "install time in the window with the demo page / through the runner" "$page_ratio" "$page_low" "$page_high" "$rounds" 1.10
bench_print_figure "install time in the window with the listening page / through the runner" "$own_ratio" "$own_low" "$own_high" "$rounds" 1.03
echo "bench install-window ratio=$page_ratio goal=1.10 low=$page_low high=$page_high events=$page_events"
echo "bench install-listening ratio=$own_ratio goal=1.03 low=$own_low high=$own_high events=$window_events"
