#!/usr/bin/env bash
# Installs a 200 MiB hub update over loopback HTTPS with `quillfrost-hub-invoke install_hub_update`
# and, alternately in the same run, with the obvious peer pipeline: `curl` for the feed and
# `curl -o` for the package, `minisign -Vm`, `tar xzf`, the `codesign` checks the hub runs, `mv`.
# Then verifies the same package alone with the hub's verifier (timed on the bytes in memory, as
# the hub holds a package after its download, and as a whole process) and with `minisign -V`,
# alternately. Prints each round with its ratios, and each ratio's median with the lowest and
# highest round.
#
#   bench/update/run.sh BUILD-DIR [ROUNDS] [PACKAGE-BYTES]      defaults: 9 rounds, 200 MiB
#
# Goals, on the median round: install time hub / peer <= 0.40; verify time hub / minisign <= 1.0.
# Hub peak memory over all rounds <= package size + 64 MiB.
# The hub's bundle and the package's are sealed for the codesign stand-in with the maker's team,
# so the hub runs its publisher check on both (its own bundle, then the unpacked one) in every
# round, and the peer runs the same two checks with the same tool and requirement.
set -euo pipefail

build=$(cd "${1:?usage: run.sh BUILD-DIR [ROUNDS] [PACKAGE-BYTES]}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$source_dir/bench/common/rounds.sh"
rounds=$(bench_rounds "${2:-}" 9)
package_bytes=$(bench_bytes "${3:-}" 209715200)

work=$(mktemp -d)
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 1 \
    -subj "/CN=Bench CA" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 2>/dev/null
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 1 -extfile server.ext 2>/dev/null

# Random bytes do not compress: the package is as large as its contents.
mkdir -p source/Hub.app/Contents/MacOS source/Hub.app/Contents/Resources
head -c "$package_bytes" /dev/urandom >source/Hub.app/Contents/Resources/payload
printf '#!/bin/sh\necho hub 0.2.0\n' >source/Hub.app/Contents/MacOS/hub
printf '<plist><dict><key>CFBundleShortVersionString</key><string>0.2.0</string></dict></plist>\n' >source/Hub.app/Contents/Info.plist
chmod 755 source/Hub.app/Contents/MacOS/hub
"$source_dir/testbed/make-stand-in-app" --team Q7F3H2K9LM --seal source/Hub.app
tar czf hub.tar.gz -C source Hub.app
package_size=$(stat -c %s hub.tar.gz)
minisign -G -W -p key.pub -s key.sec >/dev/null
minisign -S -s key.sec -m hub.tar.gz >/dev/null
base64 -w0 hub.tar.gz.minisig >signature.b64
base64 -w0 key.pub >key.b64

"$build/bench/quillfrost-bench-update-server" server.pem server.key feed.json hub.tar.gz port >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 100); do [ -s port ] && break; sleep 0.1; done
[ -s port ] || { echo "the update server did not start" >&2; exit 1; }
origin="https://127.0.0.1:$(cat port)"
printf '{"version":"0.2.0","notes":"Bench","platforms":{"darwin-x86_64":{"url":"%s/package/hub.tar.gz","signature":"%s"}}}' \
    "$origin" "$(cat signature.b64)" >feed.json
feed_url="$origin/api/hub/update/darwin-x86_64/0.1.4"

mkdir -p hub/Applications peer/Applications/Hub.app/Contents/MacOS tmp
mv source/Hub.app hub/Applications/Hub.app
rm -rf source
cat >config.json <<JSON
{"updaterEndpoints":["$origin/api/hub/update/{{target}}-{{arch}}/{{current_version}}"],"updaterPublicKey":"$(cat key.b64)",
 "caFile":"$work/ca.pem","executablePath":"$work/hub/Applications/Hub.app/Contents/MacOS/hub",
 "toolsPath":"$source_dir/testbed/macos-tools","teamId":"Q7F3H2K9LM"}
JSON

hub() {
    rm -f codesign.log
    TMPDIR="$work/tmp" QUILLFROST_TOOL_LOG="$work/codesign.log" /usr/bin/time -f '%e %M' -o hub.time \
        "$build/quillfrost-hub-invoke" --config config.json install_hub_update >hub.out 2>hub.err
}
peer() {
    TMPDIR="$work/tmp" /usr/bin/time -f '%e %M' -o peer.time bash -c '
        set -e
        curl -sS --fail --cacert ca.pem -o peer-feed.json "$1"
        curl -sS --fail --cacert ca.pem -o peer.tar.gz "$2"
        minisign -Vm peer.tar.gz -x hub.tar.gz.minisig -p key.pub -q
        requirement="=anchor apple generic and certificate leaf[subject.OU] = \"Q7F3H2K9LM\""
        "$3/codesign" --verify --deep --strict -R "$requirement" peer/Applications/Hub.app >/dev/null 2>&1 || true
        extraction=$(mktemp -d) backup=$(mktemp -d)
        tar xzf peer.tar.gz -C "$extraction" --strip-components=1
        "$3/codesign" --verify --deep --strict -R "$requirement" "$extraction" >/dev/null
        mv peer/Applications/Hub.app "$backup/current_app"
        mv "$extraction" peer/Applications/Hub.app
        rm -rf "$backup" peer.tar.gz peer-feed.json' _ "$feed_url" "$origin/package/hub.tar.gz" \
        "$source_dir/testbed/macos-tools"
}
# The whole process is timed, as minisign's is; the program also prints the time of the
# verification alone, on the bytes in memory, as the hub verifies a package after its download.
hub_verify() { /usr/bin/time -f '%e %M' -o hub-verify.time "$build/bench/quillfrost-bench-verify-package" hub.tar.gz signature.b64 key.b64 >hub-verify-in-memory.time; }
peer_verify() { /usr/bin/time -f '%e %M' -o peer-verify.time minisign -Vm hub.tar.gz -x hub.tar.gz.minisig -p key.pub -q; }

printf 'package: %d bytes\n' "$package_size"
# One untimed round of each first: the server's first answer and the first run of each program
# pay for starting up, which would count against whichever side went first.
hub
[ "$(tail -n 1 hub.out)" = null ] || { echo "hub update failed: $(tail -n 1 hub.out)" >&2; exit 1; }
checks=$(grep -c '^codesign' codesign.log || true)
[ "$checks" = 2 ] || { echo "the hub ran codesign $checks times, not on its own bundle and the new one" >&2; exit 1; }
peer
hub_verify
peer_verify
printf '%-6s %10s %12s %10s %12s %12s %12s %12s %8s %8s\n' round hub_s hub_peak_kib peer_s peer_peak_kib \
    verify_hub_s verify_mem_s verify_peer_s ratio verify
ratios=() verify_ratios=() verify_process_ratios=() hub_peak=0
for round in $(seq "$rounds"); do
    # Each side goes first in every other round, so that neither always meets the page cache
    # and the server as the other left them.
    if ((round % 2)); then
        hub
        peer
        hub_verify
        peer_verify
    else
        peer
        hub
        peer_verify
        hub_verify
    fi
    [ "$(tail -n 1 hub.out)" = null ] || { echo "hub update failed: $(tail -n 1 hub.out)" >&2; exit 1; }
    read -r hub_seconds hub_kib <hub.time
    read -r peer_seconds peer_kib <peer.time
    read -r verify_hub_seconds _ <hub-verify.time
    read -r verify_in_memory_seconds <hub-verify-in-memory.time
    read -r verify_peer_seconds _ <peer-verify.time
    ratios+=("$(bench_ratio "$hub_seconds" "$peer_seconds")")
    verify_ratios+=("$(bench_ratio "$verify_in_memory_seconds" "$verify_peer_seconds")")
    verify_process_ratios+=("$(bench_ratio "$verify_hub_seconds" "$verify_peer_seconds")")
    printf '%-6s %10s %12s %10s %12s %12s %12s %12s %8s %8s\n' "$round" "$hub_seconds" "$hub_kib" "$peer_seconds" "$peer_kib" \
        "$verify_hub_seconds" "$verify_in_memory_seconds" "$verify_peer_seconds" "${ratios[-1]}" "${verify_ratios[-1]}"
    [ "$hub_kib" -gt "$hub_peak" ] && hub_peak=$hub_kib
done
limit_kib=$(( (package_size + 64 * 1048576) / 1024 ))
read -r ratio low high < <(bench_median_spread 3 "${ratios[@]}")
read -r verify_ratio verify_low verify_high < <(bench_median_spread 3 "${verify_ratios[@]}")
read -r verify_process_ratio verify_process_low verify_process_high < <(bench_median_spread 3 "${verify_process_ratios[@]}")
bench_print_figure "install time ratio hub/peer" "$ratio" "$low" "$high" "$rounds" 0.40
printf 'hub peak memory: %d KiB, limit package + 64 MiB = %d KiB (%s)\n' "$hub_peak" "$limit_kib" \
    "$([ "$hub_peak" -le "$limit_kib" ] && echo met || echo missed)"
bench_print_figure "verify time ratio hub (bytes in memory)/minisign -V" "$verify_ratio" "$verify_low" "$verify_high" "$rounds" 1.0
bench_print_figure "the same with the hub reading the package into fresh memory first" \
    "$verify_process_ratio" "$verify_process_low" "$verify_process_high" "$rounds"
echo "bench update ratio=$ratio goal=0.40 low=$low high=$high peak_kib=$hub_peak goal_kib=$limit_kib" \
    "verify_ratio=$verify_ratio goal_ratio=1.0 low_verify_ratio=$verify_low high_verify_ratio=$verify_high"
