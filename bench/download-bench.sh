#!/usr/bin/env bash
# Download benchmark: 5,000 files of 4-64 KiB and 20 files of 25 MiB served by a local nginx on
# 127.0.0.1, fetched once by the real PatchDownloader (with a 60 fps main loop running) and once
# by `curl --parallel --parallel-max 8`, from the same server in the same run. Prints the ratio of
# wall times (downloader / curl) and the peak RSS of each. Not part of `make test`.
#
#   bench/download-bench.sh [BUILD_DIR]     (default: build-bench, configured and built here)
#
# Goals: ratio <= 1.15 for the small files, <= 1.25 for the large ones.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build-bench}"
PARALLEL=8
SMALL_COUNT="${SMALL_COUNT:-5000}"
LARGE_COUNT="${LARGE_COUNT:-20}"

if [[ ! -x "$BUILD/bench/download_bench" ]]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j"$(nproc)" --target download_bench >/dev/null
fi
BENCH="$BUILD/bench/download_bench"
NGINX="$(command -v nginx || echo /usr/sbin/nginx)"

WORK="$(mktemp -d /tmp/download-bench.XXXXXX)"
chmod 755 "$WORK"  # nginx's workers run as an unprivileged user
NGINX_PID=""
cleanup() {
  if [[ -n "$NGINX_PID" ]] && kill -0 "$NGINX_PID" 2>/dev/null; then
    kill "$NGINX_PID"
    wait "$NGINX_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

echo "generating files in $WORK ..."
"$BENCH" generate "$WORK/www/small" "$SMALL_COUNT" 4096 65536 s >"$WORK/small.list"
"$BENCH" generate "$WORK/www/large" "$LARGE_COUNT" 26214400 26214400 l >"$WORK/large.list"

# A free port on the loopback.
PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
mkdir -p "$WORK/nginx/logs"
cat >"$WORK/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 4;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  keepalive_timeout 60s;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  types { application/octet-stream bin; }
  server {
    listen 127.0.0.1:$PORT;
    root $WORK/www;
  }
}
CONF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" &
NGINX_PID=$!
for _ in $(seq 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$PORT/small/s0.bin" && break
  sleep 0.05
done
BASE="http://127.0.0.1:$PORT"

value() { grep -o "\b$1=[^ ]*" <<<"$2" | head -1 | cut -d= -f2; }

run_set() {
  local set="$1"
  local list="$WORK/$set.list"
  # Warm the page cache so that neither run reads the server's files from disk.
  cat "$WORK/www/$set"/* >/dev/null
  # curl: one config line pair per file.
  local cfg="$WORK/$set.curl"
  rm -rf "$WORK/out-curl"; mkdir -p "$WORK/out-curl"
  awk -v base="$BASE/$set" -v out="$WORK/out-curl" '{print "url = \"" base "/" $1 "\"\noutput = \"" out "/" $1 "\""}' \
    "$list" >"$cfg"
  # Each run starts on a quiet disk: no write-back of an earlier run's files in progress.
  sync
  local curl_line
  curl_line="$("$BENCH" measure -- curl --silent --no-progress-meter --fail --parallel --parallel-max "$PARALLEL" --config "$cfg")"
  rm -rf "$WORK/out-curl"
  # The downloader, into a fresh cache.
  local cache="${CACHE_DIR:-$WORK/cache}"
  rm -rf "$cache"
  sync
  local dl_line
  dl_line="$("$BENCH" download "$list" "$BASE/$set" "$cache" "$PARALLEL")"
  rm -rf "$cache"
  sync
  local cw dw
  cw="$(value wall_seconds "$curl_line")"; dw="$(value wall_seconds "$dl_line")"
  printf '%-6s curl: %8.3f s, peak RSS %7s KiB | downloader: %8.3f s, peak RSS %7s KiB, frames %s (late %s) | ratio %.3f\n' \
    "$set" "$cw" "$(value peak_rss_kib "$curl_line")" "$dw" "$(value peak_rss_kib "$dl_line")" \
    "$(value frames "$dl_line")" "$(value late_frames "$dl_line")" "$(python3 -c "print($dw/$cw)")"
}

echo "server: nginx on $BASE; $SMALL_COUNT small files (4-64 KiB), $LARGE_COUNT large files (25 MiB); parallel $PARALLEL"
run_set small
run_set large
