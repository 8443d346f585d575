#!/usr/bin/env bash
# Measures the speed goals side by side, by hand (CI never runs it): builds what it needs,
# makes its data in a temporary folder, runs every comparison as paired runs and prints the
# median ratio beside its goal, then removes its data and stops its web server.
# ZELVANE_BENCHMARK_REPETITIONS sets the number of pairs (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --benchmark >/dev/null
bash scripts/build.sh >/dev/null

repetitions=${ZELVANE_BENCHMARK_REPETITIONS:-5}
bin=$PWD/build/bin
launcher=$bin/ZelvaneLauncher.exe
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelvane-benchmark-XXXXXX")
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
# The launcher's named mutexes stay apart from any other run on the machine.
export ZELVANE_NAMED_MUTEX_FOLDER=$scratch/mutexes
mkdir -p "$ZELVANE_NAMED_MUTEX_FOLDER" "$scratch/run"

# random_files <folder> <count> <size in bytes>: files of random bytes, in the page cache.
random_files() {
  mkdir -p "$1"
  head -c $(($2 * $3)) /dev/urandom | (cd "$1" && split -d -b "$3" -a 5 - part)
}

seconds_of() {
  local start end
  start=$(date +%s.%N)
  (cd "$scratch/run" && eval "$1") >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# The machine may be shared: each figure says how loaded it was (1-minute load average at its end).
load() {
  cut -d' ' -f1 /proc/loadavg
}

report() {
  printf '%-72s %6.2fx   goal <= %-5s load %s\n' "$1" "$2" "$3" "$(load)"
}

# compare <label> <goal> <ours> <reference>: paired runs, the median of ours / reference.
compare() {
  local ratios=() ours reference
  for _ in $(seq "$repetitions"); do
    ours=$(seconds_of "$3")
    reference=$(seconds_of "$4")
    ratios+=("$(awk -v a="$ours" -v b="$reference" 'BEGIN { print a / b }')")
  done
  report "$1" "$(printf '%s\n' "${ratios[@]}" | median)" "$2"
}

file_info() {
  echo "$launcher generate-launcher-file-info -i '$1' -o out/info.json --url http://127.0.0.1/files"
}
openssl_digests() {
  echo "find '$1' -type f -print0 | xargs -0 -n50 -P$(nproc) openssl dgst -sha256"
}

echo "$(nproc) cores, $repetitions paired runs per figure, files in the page cache, load $(load) at the start"

random_files "$scratch/manifest/Game" 1000 $((1 << 20))
random_files "$scratch/small" 20000 4096
random_files "$scratch/large" 1 $((1536 << 20))
random_files "$scratch/webseed/Game" 100 $((10 << 20))
sync

compare "generate-game-file-manifest, 1 GiB in 1000 files / set_piece_hashes, $(nproc) threads" 1.1 \
  "$launcher generate-game-file-manifest -i '$scratch/manifest/Game' -j out -t out/game.torrent --url http://127.0.0.1/" \
  "$bin/piece_hashes_reference '$scratch/manifest/Game'"
compare "generate-launcher-file-info, 1000 x 1 MiB / openssl dgst in xargs -P$(nproc)" 1.1 \
  "$(file_info "$scratch/manifest/Game")" "$(openssl_digests "$scratch/manifest/Game")"
compare "generate-launcher-file-info, 20000 x 4 KiB / openssl dgst in xargs -P$(nproc)" 1.1 \
  "$(file_info "$scratch/small")" "$(openssl_digests "$scratch/small")"
compare "generate-launcher-file-info, one 1.5 GiB file / openssl dgst" 1.1 \
  "$(file_info "$scratch/large")" "$(openssl_digests "$scratch/large")"
peak_kib=$(cd "$scratch/run" && /usr/bin/time -f %M "$launcher" generate-launcher-file-info -i "$scratch/large" \
  -o out/info.json --url http://127.0.0.1/files 2>&1 >/dev/null | tail -1)
printf '%-72s %6d MiB  goal < 64 MiB\n' "generate-launcher-file-info, one 1.5 GiB file: peak memory" $((peak_kib / 1024))

# The web seed: nginx from Debian on loopback with a configuration of its own (keep-alive and
# byte ranges are its defaults), serving the folder that holds "Game".
port=$((20000 + RANDOM % 20000))
mkdir -p "$scratch/nginx/temp"
cat > "$scratch/nginx/nginx.conf" <<CONF
user $(id -un);
worker_processes auto;
daemon off;
pid $scratch/nginx/nginx.pid;
error_log $scratch/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path $scratch/nginx/temp/body;
  proxy_temp_path $scratch/nginx/temp/proxy;
  fastcgi_temp_path $scratch/nginx/temp/fastcgi;
  uwsgi_temp_path $scratch/nginx/temp/uwsgi;
  scgi_temp_path $scratch/nginx/temp/scgi;
  server {
    listen 127.0.0.1:$port;
    root $scratch/webseed;
  }
}
CONF
chmod 755 "$scratch"
nginx -p "$scratch/nginx" -c "$scratch/nginx/nginx.conf" -e "$scratch/nginx/error.log" &
nginx_pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/Game/part00000" && break
  sleep 0.1
done
(cd "$scratch/run" && "$launcher" generate-game-file-manifest -i "$scratch/webseed/Game" -j webseed \
  -t webseed/game.torrent --url "http://127.0.0.1:$port/" >/dev/null 2>&1)
download_ratios=$("$bin/web_seed_download_benchmark" "$scratch/run/webseed/ky_file_manifest.json" \
  "$scratch/download" "$repetitions" | awk '{ print $1 / $2 }' | median)
report "web seed download, 1 GiB in 100 files to Seeding / curl, same files, same nginx" "$download_ratios" 1.25

logger_json=$("$bin/core_module_benchmarks" --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null)
median_of() { jq -r --arg name "$1_median" '.benchmarks[] | select(.name == $name) | .real_time' <<<"$logger_json"; }
report "one Logger::log call / bare spdlog async logger, same record bytes" \
  "$(awk -v a="$(median_of LoggerLog)" -v b="$(median_of BareSpdlogAsyncLog)" 'BEGIN { print a / b }')" 1.2
