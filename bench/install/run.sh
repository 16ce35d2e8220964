#!/usr/bin/env bash
# Installs a 256 MiB stand-in image over loopback HTTPS with `quillfrost-hub-invoke install_app`
# and, alternately in the same run, with a peer that does all that the hub does: `curl -o`,
# `minisign -Vm`, the same stand-in attach, `cp -a`, detach, then the publisher's signature
# check and the clearing of the quarantine attribute on its copy. Prints each round with its
# ratio, and the median ratio with the lowest and highest round.
#
#   bench/install/run.sh BUILD-DIR [ROUNDS] [IMAGE-BYTES]      defaults: 9 rounds, 256 MiB
#
# Goals: hub time / (peer pipeline + publisher check + quarantine clearing) <= 0.90 on the
# median round; hub peak memory over all rounds <= 1.1 x image size + 64 MiB. The ratio against
# the pipeline alone, which skips the last two steps, is printed for reference.
set -euo pipefail

build=$(cd "${1:?usage: run.sh BUILD-DIR [ROUNDS] [IMAGE-BYTES]}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$source_dir/bench/common/rounds.sh"
rounds=$(bench_rounds "${2:-}" 9)
image_bytes=$(bench_bytes "${3:-}" 268435456)
tools="$source_dir/testbed/macos-tools"

work=$(mktemp -d)
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    chmod -R u+w "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

cd "$work"
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 1 \
    -subj "/CN=Bench CA" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 2>/dev/null
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 1 -extfile server.ext 2>/dev/null

"$source_dir/testbed/make-stand-in-app" --payload-bytes $((image_bytes - 65536)) --image Corvane.dmg
image_size=$(stat -c %s Corvane.dmg)
minisign -G -W -p key.pub -s key.sec >/dev/null
minisign -S -s key.sec -m Corvane.dmg >/dev/null
public_key=$(sed -n 2p key.pub)

"$build/bench/quillfrost-bench-download-server" server.pem server.key Corvane.dmg Corvane.dmg.minisig port >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 100); do [ -s port ] && break; sleep 0.1; done
[ -s port ] || { echo "the download server did not start" >&2; exit 1; }
origin="https://127.0.0.1:$(cat port)"
url="$origin/download/corvane/mac"

mkdir -p hub-apps peer-apps tmp
cat >config.json <<JSON
{"downloadsOrigin":"$origin","installerPublicKey":"$public_key","teamId":"Q7F3H2K9LM","caFile":"$work/ca.pem",
 "applicationsDir":"$work/hub-apps","toolsPath":"$tools"}
JSON

hub() {
    TMPDIR="$work/tmp" /usr/bin/time -f '%e %M' -o hub.time \
        "$build/quillfrost-hub-invoke" --config config.json install_app '{"appId":"corvane"}' >hub.out 2>hub.events
}
peer() {
    /usr/bin/time -f '%e %M' -o peer.time bash -c '
        set -e
        curl -sS --fail --cacert ca.pem -o peer.dmg "$1"
        curl -sS --fail --cacert ca.pem -o peer.dmg.minisig "$1?format=signature"
        minisign -Vm peer.dmg -x peer.dmg.minisig -P "$2" -q
        rm -rf peer-volume
        "$3/hdiutil" attach peer.dmg -mountpoint peer-volume -nobrowse -readonly -noautoopen -quiet
        rm -rf peer-apps/Corvane.app
        cp -a peer-volume/Corvane.app peer-apps/Corvane.app
        "$3/hdiutil" detach peer-volume -quiet
        rm -f peer.dmg peer.dmg.minisig' _ "$url" "$public_key" "$tools"
}
peer_checks() {
    /usr/bin/time -f '%e' -o checks.time bash -c '
        set -e
        "$1/codesign" --verify --deep --strict -R "=anchor apple generic and certificate leaf[subject.OU] = \"Q7F3H2K9LM\"" \
            peer-apps/Corvane.app 2>/dev/null
        "$1/xattr" -rd com.apple.quarantine peer-apps/Corvane.app' _ "$tools"
}

printf 'image: %d bytes\n' "$image_size"
# One untimed install by each side first: the server's first answer and the first run of each
# program pay for starting up, which would count against whichever side went first.
hub
peer
peer_checks
printf '%-6s %10s %12s %10s %12s %10s %8s %8s\n' round hub_s hub_peak_kib peer_s peer_peak_kib checks_s ratio pipeline
ratios=() pipeline_ratios=() hub_peak=0
for round in $(seq "$rounds"); do
    # Each side goes first in every other round, so that neither always meets the page cache
    # and the server as the other left them.
    if ((round % 2)); then
        hub
        peer
        peer_checks
    else
        peer
        peer_checks
        hub
    fi
    [ "$(tail -n 1 hub.out)" = null ] || { echo "hub install failed: $(tail -n 1 hub.out)" >&2; exit 1; }
    read -r hub_seconds hub_kib <hub.time
    read -r peer_seconds peer_kib <peer.time
    read -r checks_seconds <checks.time
    ratios+=("$(awk -v a="$hub_seconds" -v b="$peer_seconds" -v c="$checks_seconds" 'BEGIN { printf "%.3f", a / (b + c) }')")
    pipeline_ratios+=("$(bench_ratio "$hub_seconds" "$peer_seconds")")
    printf '%-6s %10s %12s %10s %12s %10s %8s %8s\n' "$round" "$hub_seconds" "$hub_kib" "$peer_seconds" "$peer_kib" \
        "$checks_seconds" "${ratios[-1]}" "${pipeline_ratios[-1]}"
    [ "$hub_kib" -gt "$hub_peak" ] && hub_peak=$hub_kib
done
events=$(grep -c '"event":"install-progress"' hub.events || true)
limit_kib=$(( (image_size * 11 / 10 + 64 * 1048576) / 1024 ))
read -r ratio low high < <(bench_median_spread 3 "${ratios[@]}")
read -r pipeline_ratio pipeline_low pipeline_high < <(bench_median_spread 3 "${pipeline_ratios[@]}")
bench_print_figure "time ratio hub/peer pipeline alone, for reference" "$pipeline_ratio" "$pipeline_low" "$pipeline_high" "$rounds"
bench_print_figure "time ratio hub/(peer + publisher check + quarantine clearing)" "$ratio" "$low" "$high" "$rounds" 0.90
printf 'hub peak memory: %d KiB, limit 1.1 x image + 64 MiB = %d KiB (%s)\n' "$hub_peak" "$limit_kib" \
    "$([ "$hub_peak" -le "$limit_kib" ] && echo met || echo missed)"
printf 'progress events per install: %d\n' "$events"
echo "bench install ratio=$ratio goal=0.90 low=$low high=$high peak_kib=$hub_peak goal_kib=$limit_kib"
