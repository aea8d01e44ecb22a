#!/usr/bin/env bash
# The web grabber against wget on one page of COUNT img links to photo-like JPEGs of 50 to 500 KB (and
# REPEATS links given twice), served by nginx on a free loopback port with a configuration of its own
# (stopped by its process id). Ours: "Save Images" to the progress window closing, offscreen, one run
# in its own process (timed inside it); wget: -p fetching the page's pictures, the whole process. One untimed run each, then RUNS runs
# alternating who goes first; medians of wall time. Fails unless both saved the same names and bytes.
# The site is made once and kept in $PIVORA_BENCH_BUILD/webgrab-site. Last line:
#   webgrab: 300 pictures ours X ms, wget Y ms, ratio R      (R = Y / X, goal R >= 0.8)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
B=$BUILD/bin
RUNS=${RUNS:-5}
COUNT=${COUNT:-300}
REPEATS=${REPEATS:-30}
NGINX=${PIVORA_NGINX:-$BUILD/peers/nginx/usr/sbin/nginx}
[ -x "$NGINX" ] || { echo "nginx missing (scripts/bench.sh unpacks it)" >&2; exit 1; }
WGET=$(command -v wget) || { echo "wget missing" >&2; exit 1; }

site=$(realpath -m "$BUILD/webgrab-site")
if [ ! -f "$site/index.html" ] || [ "$(ls "$site/img" | wc -l)" -ne "$COUNT" ]; then
  rm -rf "$site"
  "$B/bench_webgrab" make "$site" "$COUNT" "$REPEATS"
fi
work=$(mktemp -d)
nginx_pid=
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$("$B/bench_webgrab" port)
mkdir -p "$work/nginx/logs"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 64; }
http {
  types { text/html html; image/jpeg jpg; }
  default_type application/octet-stream;
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server { listen 127.0.0.1:$port; root $site; }
}
CONF
"$NGINX" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
url="http://127.0.0.1:$port/index.html"
for _ in $(seq 100); do
  "$WGET" -q -O /dev/null "$url" && break
  sleep 0.1
done
echo "site: $COUNT pictures, $(du -sh "$site/img" | cut -f1); nginx on port $port; load $(cut -d' ' -f1-3 /proc/loadavg)"

now() { date +%s%N; }
stall=0
# Ours from "Save Images" to the progress window closing, as the program itself measures it (the
# process's start and end are not the grabber's).
ours() {
  rm -rf "$work/ours"; mkdir "$work/ours"
  local out s
  out=$("$B/bench_webgrab" run "$url" "$work/ours" 2>/dev/null)
  s=$(echo "$out" | cut -d' ' -f2)
  [ "$s" -gt "$stall" ] && stall=$s
  echo "$out" | cut -d' ' -f1
}
theirs() {
  rm -rf "$work/wget"; mkdir "$work/wget"
  local t0 t1
  t0=$(now)
  "$WGET" -q -nd -p -A jpg -e robots=off -P "$work/wget" "$url"
  t1=$(now)
  echo $(( (t1 - t0) / 1000000 ))
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

ours >/dev/null; theirs >/dev/null
if ! diff -r -q "$work/ours" "$work/wget" >/dev/null; then
  echo "webgrab: ours and wget saved different files" >&2
  diff -r -q "$work/ours" "$work/wget" | head -5 >&2
  exit 1
fi
[ "$(ls "$work/ours" | wc -l)" -eq "$COUNT" ] || { echo "webgrab: not $COUNT pictures saved" >&2; exit 1; }

a=(); b=()
for r in $(seq "$RUNS"); do
  if ((r % 2)); then a+=($(ours)); b+=($(theirs)); else b+=($(theirs)); a+=($(ours)); fi
done
x=$(median "${a[@]}"); y=$(median "${b[@]}")
echo "runs: ours ${a[*]} ms, wget ${b[*]} ms; longest event-loop stall in ours ${stall} ms"
echo "webgrab: $COUNT pictures ours $x ms, wget $y ms, ratio $(awk -v x="$x" -v y="$y" 'BEGIN {printf "%.2f", y / x}')"
