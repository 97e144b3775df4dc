#!/usr/bin/env bash
# Download benchmark: what a player feels. The real `launcher` (headless, answering OK to the
# download box) runs as a whole process, from start to exit, against a local login server
# (launcher-devserver, whose version check names the resource address) and a local nginx
# resource server over HTTPS (4 workers, keep-alive, HTTP/1.1, a local test CA), with a package
# version built by launcher-pack and signed with the build's development key, into a fresh
# persistent folder per run; then a second start on that folder (nothing due) is timed too.
# References fetch the same files over the same HTTPS with the same CA:
#   curl p8          one curl, --parallel --parallel-max 8
#   curl 4x2         4 curl processes x --parallel-max 2 (the launcher's 4 network threads x 2
#                    transfers: MaxParallelDownloads=8 is set on the launcher's side)
#   curl 4x2 + sync  the same, then a sync of the file system holding its files, since the
#                    launcher's files are durable when it is done and curl's are not
# Every run is checked: exit status, and every due file present with its size. Rounds are
# interleaved (each round runs every contestant once, in rotating order); min/median/max.
# Three sets: 5,000 files of 4-64 KiB, 20 files of 25 MiB, 50,000 files of 1-4 KiB. Then one
# run per set with the transcript stamped as it arrives, for the frame times of the 60 fps loop
# while the downloader runs, one run per set of the package manager in one process timing the
# main thread's work of every frame (bench/FrameWorkBench.cpp: the launcher exposes frame
# numbers, not the time a frame's work took), and the manifest benchmark (bench/ManifestBench.cpp).
# Not part of `make test`, and CPU- and disk-heavy.
#
#   bench/download-bench.sh [BUILD_DIR]     (default: build-bench, a Release tree built here)
#
# Smaller runs for a try: ROUNDS (5), SMALL_COUNT (5000), LARGE_COUNT (20), LARGE_BYTES
# (26214400), MANY_COUNT (50000), MANIFEST_BUNDLES (100000), BENCH_JOBS (build jobs, 8),
# BENCH_TMP (the folder for the work tree, /tmp: it must be a real disk for the syncs to mean
# anything), BENCH_KEEP=1 (keep the work tree, its logs and transcripts, for a look).
#
# The output ends with one line for scripts:
#   ratios: small_dur=X large_dur=X many_dur=X many_idle_s=X linear=X rss_kib_per_file=X frame_p99_ms=X manifest_vs_simdjson=X
# *_dur = (launcher median - the 0.5 s wait) / curl 4x2 + sync median; many_idle_s = the second
# start's median on the 50k set; linear = many_dur / small_dur; rss_kib_per_file = (the 50k
# first start's peak RSS - that of a start with nothing due on a package of only the built-in
# files) / due files; frame_p99_ms = p99 of the main thread's work per frame during the 50k
# download (frame_work_bench);
# manifest_vs_simdjson = manifest parse time / simdjson walk time.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(realpath -m "${1:-$ROOT/build-bench}")"
ROUNDS="${ROUNDS:-5}"
SMALL_COUNT="${SMALL_COUNT:-5000}"
LARGE_COUNT="${LARGE_COUNT:-20}"
LARGE_BYTES="${LARGE_BYTES:-26214400}"
MANY_COUNT="${MANY_COUNT:-50000}"
export MANIFEST_BUNDLES="${MANIFEST_BUNDLES:-100000}"
WAIT_SECONDS=0.5  # the launcher's fixed wait after the download, not the downloader's time
VERSION=2.0.0
PACKAGE=DefaultPackage
SETS=(small large many)

say() { printf '%s\n' "$*" >&2; }
die() {
  say "download-bench: $*"
  if [[ -n "${WORK:-}" && -d "$WORK/logs" ]]; then
    rm -rf "$BUILD/download-bench-logs" && cp -r "$WORK/logs" "$BUILD/download-bench-logs"
    say "download-bench: the logs are in $BUILD/download-bench-logs"
  fi
  exit 1
}

# --- build ---------------------------------------------------------------------------------------
if [[ ! -f "$BUILD/CMakeCache.txt" ]]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$BUILD" -j"${BENCH_JOBS:-8}" --target launcher launcher-pack launcher-devserver launcher_data \
  download_bench manifest_bench frame_work_bench >/dev/null
LAUNCHER="$BUILD/launcher"
PACK="$BUILD/tools/launcher-pack/launcher-pack"
DEVSERVER="$BUILD/tools/launcher-devserver/launcher-devserver"
HELPER="$BUILD/bench/download_bench"
MANIFEST_BENCH="$BUILD/bench/manifest_bench"
FRAME_WORK_BENCH="$BUILD/bench/frame_work_bench"
NGINX="$(command -v nginx || echo /usr/sbin/nginx)"
for f in "$LAUNCHER" "$PACK" "$DEVSERVER" "$HELPER" "$MANIFEST_BENCH" "$FRAME_WORK_BENCH" "$NGINX" "$BUILD/dev-keys/publisher.key"; do
  [[ -e "$f" ]] || die "missing $f"
done
command -v curl >/dev/null || die "curl is missing (scripts/install-deps)"
PUBLISHER_KEY="$(tr -d ' \n' <"$BUILD/dev-keys/publisher.pub")"

# --- work tree and servers, removed and stopped on every way out -------------------------------
WORK="$(mktemp -d "${BENCH_TMP:-/tmp}/download-bench.XXXXXX")"
chmod 755 "$WORK"  # nginx's workers may run as another user
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  if [[ -n "${BENCH_KEEP:-}" ]]; then say "download-bench: kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$WORK/www" "$WORK/logs" "$WORK/runs"

scripts_ca="$ROOT/scripts/make-dev-ca"
"$scripts_ca" "$WORK/ca" >/dev/null
chmod 755 "$WORK/ca"
CA="$WORK/ca/ca.crt"

# One package version per set: the built-in package's own inputs (so none of them is due) and
# the set's files under Bench/ (untagged, so all of them are due).
make_package() {  # NAME COUNT MIN MAX
  local name="$1" count="$2" src="$WORK/src/$1"
  mkdir -p "$src"
  cp -r "$ROOT/content/assets/." "$src/"
  if [[ "$count" -gt 0 ]]; then "$HELPER" generate "$src/Bench" "$count" "$3" "$4" f; fi
  "$PACK" build --package "$PACKAGE" --version "$VERSION" --assets "$src" --rules "$ROOT/content/pack-rules.json" \
    --key "$BUILD/dev-keys/publisher.key" --out "$WORK/www/$name" \
    --extra "GameData.dll=$BUILD/content/GameData.so" --extra "GameLogic.dll=$BUILD/content/GameLogic.so" \
    --extra "GameBase.metadata=$BUILD/content/GameBase.metadata" >"$WORK/logs/pack-$name.log" 2>&1 ||
    die "launcher-pack failed for $name (see the log)"
  rm -rf "$src"
  "$HELPER" due-list "$WORK/www/$name/PackageManifest_${PACKAGE}_$VERSION.json" Bench/ >"$WORK/$name.list"
  [[ "$(wc -l <"$WORK/$name.list")" -eq "$count" ]] || die "package $name does not list its $count files"
}
say "building the packages in $WORK ..."
make_package small "$SMALL_COUNT" 4096 65536
make_package large "$LARGE_COUNT" "$LARGE_BYTES" "$LARGE_BYTES"
make_package many "$MANY_COUNT" 1024 4096
make_package empty 0 0 0
chmod -R a+rX "$WORK/www"

NGINX_PORT="$("$HELPER" free-port)"
mkdir -p "$WORK/nginx"
cat >"$WORK/nginx/nginx.conf" <<CONF
daemon off;
master_process on;
worker_processes 4;
pid $WORK/nginx/nginx.pid;
error_log $WORK/logs/nginx-error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  keepalive_timeout 60s;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  default_type application/octet-stream;
  ssl_protocols TLSv1.2 TLSv1.3;
  ssl_session_cache shared:bench:10m;
  server {
    listen 127.0.0.1:$NGINX_PORT ssl;
    ssl_certificate $WORK/ca/server.crt;
    ssl_certificate_key $WORK/ca/server.key;
    root $WORK/www;
  }
}
CONF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" 2>>"$WORK/logs/nginx-error.log" &
PIDS+=($!)
RES="https://127.0.0.1:$NGINX_PORT"
for _ in $(seq 200); do
  curl -sf --cacert "$CA" -o /dev/null "$RES/empty/PackageManifest_$PACKAGE.version" && break
  sleep 0.05
done
curl -sf --cacert "$CA" -o /dev/null "$RES/empty/PackageManifest_$PACKAGE.version" || die "nginx does not answer over HTTPS"

# One login server per set: its version check names that set's folder on nginx.
declare -A LOGIN
for name in "${SETS[@]}" empty; do
  cat >"$WORK/$name.scenario.json" <<JSON
{"login": {"primary": {"version-check": [{"envelope": {"code": 200, "message": "ok", "data": {
  "versionInfo": {"minVersion": "1.0.0", "recommendedVersion": "1.0.0", "minHotfixVersion": "", "storeUrl": "",
                  "hotfixUrl": "$RES/$name", "message": ""},
  "loginServerUrl": "", "testAd": false, "region": "eu", "serverTag": "bench"}}}]}},
 "parameters": {}}
JSON
  "$DEVSERVER" --cert "$WORK/ca/server.crt" --key "$WORK/ca/server.key" --port 0 --port-file "$WORK/$name.port" \
    --scenario "$WORK/$name.scenario.json" 2>"$WORK/logs/devserver-$name.log" &
  PIDS+=($!)
done
for name in "${SETS[@]}" empty; do
  for _ in $(seq 200); do [[ -s "$WORK/$name.port" ]] && break; sleep 0.05; done
  [[ -s "$WORK/$name.port" ]] || die "launcher-devserver did not start for $name"
  LOGIN[$name]="https://127.0.0.1:$(cat "$WORK/$name.port")"
done

# curl configurations: every due file, and the same files dealt out to 4 processes (fewer when a
# shrunken set has fewer files: curl refuses an empty configuration).
declare -A PROCS
for name in "${SETS[@]}"; do
  n="$(wc -l <"$WORK/$name.list")"
  PROCS[$name]=$((n < 4 ? n : 4))
  awk -v base="$RES/$name" -v out="$WORK/out" '{print "url = \"" base "/" $1 "\"\noutput = \"" out "/" $1 "\""}' \
    "$WORK/$name.list" >"$WORK/$name.curl"
  for ((k = 0; k < PROCS[$name]; k++)); do
    awk -v k="$k" -v n="${PROCS[$name]}" -v base="$RES/$name" -v out="$WORK/out" \
      '(NR - 1) % n == k {print "url = \"" base "/" $1 "\"\noutput = \"" out "/" $1 "\""}' "$WORK/$name.list" \
      >"$WORK/$name.curl.$k"
  done
done

# --- contestants ---------------------------------------------------------------------------------
value() { grep -o "\b$1=[^ ]*" <<<"$2" | head -1 | cut -d= -f2; }
RESULTS="$WORK/results.txt"  # set contestant round wall_seconds peak_rss_kib cpu_seconds

launcher_args() {  # SET PERSISTENT
  echo --frontend headless --answers ok --persistent "$2" --data "$BUILD/data" --ca-file "$CA" \
    --setting "ServerUrl=${LOGIN[$1]}" --setting PlayMode=2 --setting "PublisherKey=$PUBLISHER_KEY" \
    --setting MaxParallelDownloads=8 --max-seconds 600
}

record() {  # SET CONTESTANT ROUND MEASURE_LINE
  [[ "$(value ok "$4")" == 1 ]] || die "$2 on $1 failed (exit $(value exit "$4"))"
  echo "$1 $2 $3 $(value wall_seconds "$4") $(value peak_rss_kib "$4") $(value cpu_seconds "$4")" >>"$RESULTS"
}

run_launcher() {  # SET ROUND: a first start into a fresh folder, then the second start
  local p="$WORK/runs/p" line
  rm -rf "$p" && sync
  line="$("$HELPER" measure --log "$WORK/logs/launcher-$1.log" -- "$LAUNCHER" $(launcher_args "$1" "$p"))"
  record "$1" launcher "$2" "$line"
  if [[ "$1" != empty ]]; then
    "$HELPER" check "$WORK/$1.list" "$p/cache/$PACKAGE/bundles" >/dev/null || die "the launcher left files missing on $1"
    sync
    line="$("$HELPER" measure --log "$WORK/logs/launcher-$1.log" -- "$LAUNCHER" $(launcher_args "$1" "$p"))"
    record "$1" second "$2" "$line"
  fi
  rm -rf "$p"
}

run_curl() {  # SET ROUND KIND (p8, 4x2, 4x2s)
  local out="$WORK/out" line opts=(--silent --show-error --fail --http1.1 --cacert "$CA" --parallel)
  rm -rf "$out" && mkdir -p "$out" && sync
  case "$3" in
    p8) line="$("$HELPER" measure --log "$WORK/logs/curl.log" -- curl "${opts[@]}" --parallel-max 8 --config "$WORK/$1.curl")" ;;
    4x2 | 4x2s)
      local sync=() cmd=() k
      [[ "$3" == 4x2s ]] && sync=(--syncfs "$out")
      for ((k = 0; k < PROCS[$1]; k++)); do
        [[ $k -gt 0 ]] && cmd+=(":::")
        cmd+=(curl "${opts[@]}" --parallel-max 2 --config "$WORK/$1.curl.$k")
      done
      line="$("$HELPER" measure "${sync[@]}" --log "$WORK/logs/curl.log" -- "${cmd[@]}")" ;;
  esac
  "$HELPER" check "$WORK/$1.list" "$out" >/dev/null || die "curl $3 left files missing or short on $1"
  record "$1" "curl-$3" "$2" "$line"
  rm -rf "$out"
}

contestant() {  # INDEX SET ROUND
  case "$1" in
    0) run_launcher "$2" "$3" ;;
    1) run_curl "$2" "$3" p8 ;;
    2) run_curl "$2" "$3" 4x2 ;;
    3) run_curl "$2" "$3" 4x2s ;;
  esac
}

# A warm-up that also proves every set is served: the server's files in the page cache.
for name in "${SETS[@]}"; do run_curl "$name" 0 p8; done
: >"$RESULTS"

for round in $(seq 1 "$ROUNDS"); do
  say "round $round of $ROUNDS ..."
  for name in "${SETS[@]}"; do
    for i in 0 1 2 3; do contestant $(((i + round) % 4)) "$name" "$round"; done
  done
  run_launcher empty "$round"
done

# --- frame times: one more first start per set, its transcript stamped as it arrives -----------
declare -A FRAMES
for name in "${SETS[@]}"; do
  p="$WORK/runs/p"
  rm -rf "$p" && sync
  set +e
  "$LAUNCHER" $(launcher_args "$name" "$p") --transcript - 2>>"$WORK/logs/launcher-$name.log" |
    "$HELPER" stamp "$WORK/$name.stamped"
  status=("${PIPESTATUS[@]}")
  set -e
  [[ "${status[0]}" == 0 ]] || die "the stamped launcher run on $name exited with ${status[0]}"
  FRAMES[$name]="$("$HELPER" frames "$WORK/$name.stamped")" || die "no download window in the transcript of $name"
  bundles="$(grep -c '"event":"http".*\.bundle"' "$WORK/$name.stamped" || true)"
  [[ "$bundles" -ge "$(wc -l <"$WORK/$name.list")" ]] || die "the launcher fetched $bundles bundles on $name"
  rm -rf "$p"
done

# --- the main thread's work: the package manager in one process, timed per frame -------------
declare -A WORK_OF
for name in "${SETS[@]}"; do
  rm -rf "$WORK/runs/fw"
  WORK_OF[$name]="$("$FRAME_WORK_BENCH" --data "$BUILD/data" --cache "$WORK/runs/fw" --server "$RES/$name" --ca "$CA" \
    --key "$PUBLISHER_KEY" --parallel 8 2>>"$WORK/logs/frame-work-$name.log")" || die "frame_work_bench failed on $name"
  rm -rf "$WORK/runs/fw"
done

say "manifest benchmark ($MANIFEST_BUNDLES bundles) ..."
"$MANIFEST_BENCH" --benchmark_format=csv >"$WORK/manifest.csv" 2>/dev/null
manifest_ms() { awk -F, -v n="\"$1\"" '$1 == n {print $3}' "$WORK/manifest.csv"; }

# --- report ----------------------------------------------------------------------------------------
stat_of() {  # SET CONTESTANT COLUMN(4 wall, 5 rss, 6 cpu) -> "min median max"
  awk -v s="$1" -v c="$2" -v col="$3" '$1 == s && $2 == c {print $col}' "$RESULTS" | sort -g |
    awk '{v[NR] = $1} END {if (NR == 0) {print "nan nan nan"; exit}
         m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print v[1], m, v[NR]}'
}
median() { stat_of "$@" | awk '{print $2}'; }
calc() { awk "BEGIN {printf \"%.2f\", $1}"; }

declare -A LABEL=([small]="$SMALL_COUNT files of 4-64 KiB" [large]="$LARGE_COUNT files of $((LARGE_BYTES / 1048576)) MiB"
                  [many]="$MANY_COUNT files of 1-4 KiB")
echo
echo "Download benchmark: $ROUNDS interleaved rounds, HTTPS from nginx on 127.0.0.1 (4 workers, keep-alive, HTTP/1.1),"
echo "launcher MaxParallelDownloads=8 (4 network threads x 2 transfers); wall seconds min / median / max."
echo
printf '%-26s %-24s %-24s %-24s %-24s %-24s\n' set launcher "second start" "curl p8" "curl 4x2" "curl 4x2 + sync"
for name in "${SETS[@]}"; do
  row=()
  for c in launcher second curl-p8 curl-4x2 curl-4x2s; do
    row+=("$(stat_of "$name" "$c" 4 | awk '{printf "%.2f / %.2f / %.2f", $1, $2, $3}')")
  done
  printf '%-26s %-24s %-24s %-24s %-24s %-24s\n' "${LABEL[$name]}" "${row[@]}"
done
echo
echo "Peak RSS, median MiB: launcher first start / second start; CPU seconds (user + system), median:"
echo "launcher first start / curl 4x2 (all four processes)"
for name in "${SETS[@]}"; do
  printf '  %-26s %8.1f / %8.1f MiB   %6.2f / %6.2f s CPU\n' "${LABEL[$name]}" \
    "$(calc "$(median "$name" launcher 5) / 1024")" "$(calc "$(median "$name" second 5) / 1024")" \
    "$(median "$name" launcher 6)" "$(median "$name" curl-4x2 6)"
done
printf '  %-26s %8.1f (a start with nothing due on a package of the built-in files only, %s s median)\n' \
  "nothing due" "$(calc "$(median empty launcher 5) / 1024")" "$(calc "$(median empty launcher 4)")"
echo
echo "Frame intervals while the downloader runs (one run per set, from the confirming press to the"
echo "procedure after the download; measured from outside by stamping transcript records as they"
echo "arrive, so a frame is the time from one frame's first record to the next one's; 16.67 ms is on time):"
for name in "${SETS[@]}"; do printf '  %-26s %s\n' "${LABEL[$name]}" "${FRAMES[$name]}"; done
echo
echo "The downloader's main-thread work per frame (in one process, the package manager's Update of every frame"
echo "of a 60 fps loop while the download runs; create/begin: CreateResourceDownloader and BeginDownload):"
for name in "${SETS[@]}"; do printf '  %-26s %s\n' "${LABEL[$name]}" "${WORK_OF[$name]}"; done
echo
echo "Download window (from the confirming press to the procedure after the download, stamped run) over"
echo "curl 4x2 + sync: the rest of the launcher's whole-process time is its fixed steps, frame-paced at"
echo "60 fps (a start with nothing due: $(calc "$(median empty launcher 4)") s)."
for name in "${SETS[@]}"; do
  printf '  %-26s %s s / %s s = %s\n' "${LABEL[$name]}" "$(value seconds "${FRAMES[$name]}")" \
    "$(median "$name" curl-4x2s 4)" "$(calc "$(value seconds "${FRAMES[$name]}") / $(median "$name" curl-4x2s 4)")"
done
echo
echo "Manifest of $MANIFEST_BUNDLES bundles (ms, Google Benchmark): parse $(manifest_ms Parse), full check (hash +" \
  "signature + parse) $(manifest_ms Check), due set on an empty cache $(manifest_ms DueSet), simdjson walk $(manifest_ms SimdjsonWalk)"
echo

dur() { calc "($(median "$1" launcher 4) - $WAIT_SECONDS) / $(median "$1" curl-4x2s 4)"; }
small_dur="$(dur small)"
large_dur="$(dur large)"
many_dur="$(dur many)"
frame_p99="$(value p99_ms "${WORK_OF[many]}")"
echo "ratios: small_dur=$small_dur large_dur=$large_dur many_dur=$many_dur" \
  "many_idle_s=$(calc "$(median many second 4)")" \
  "linear=$(calc "$many_dur / $small_dur")" \
  "rss_kib_per_file=$(calc "($(median many launcher 5) - $(median empty launcher 5)) / $MANY_COUNT")" \
  "frame_p99_ms=$(calc "$frame_p99")" \
  "manifest_vs_simdjson=$(calc "$(manifest_ms Parse) / $(manifest_ms SimdjsonWalk)")"
