#!/usr/bin/env bash
# The web grabber against wget on one page of COUNT img links to photo-like JPEGs of 50 to 500 KB (and
# REPEATS links given twice), served by nginx on a free loopback port with a configuration of its own
# (stopped by its process id). Both fetch one picture after another on one kept-alive connection and
# save each under its name in an empty folder. Ours: bench_webgrab, a plain process that runs the
# program's grabber (TWebGrabRun, the run behind "Save Images", with its HTTP client and its atomic
# saves, no fsync as the grabber promises none; no progress window, as wget -q shows none). wget:
# -q -nd -p -A jpg. Both are whole processes started and timed the same way, by bench_jpeg time
# (posix_spawn to wait4, wall time; the CPU time is shown too). One untimed run each, then RUNS runs
# alternating who goes first; medians of wall time. Fails unless both saved the same names and bytes.
# The site is made once (bench_jpeg's photo-like pictures) and kept in $PIVORA_BENCH_BUILD/webgrab-site.
# Last line:
#   webgrab: 300 pictures ours X ms, wget Y ms, ratio R      (R = Y / X, goal R >= 1.0)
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
if [ ! -f "$site/photos" ] || [ "$(ls "$site/img" | wc -l)" -ne "$COUNT" ]; then
  rm -rf "$site"
  mkdir -p "$site/img" "$site/make"
  {
    echo "<html><head><title>Pictures</title></head><body>"
    for i in $(seq 0 $((COUNT - 1))); do
      name=$(printf 'img/p%03d.jpg' "$i")
      # About a quarter of a byte a pixel at 4:3: 50 KB to 500 KB.
      bytes=$((50 * 1024 + 450 * 1024 * i / (COUNT > 1 ? COUNT - 1 : 1)))
      w=$(awk -v b="$bytes" 'BEGIN {printf "%d", sqrt(b * 4 * 4 / 3)}')
      "$B/bench_jpeg" make "$site/make" 1 "$w" $((w * 3 / 4))
      mv "$site/make/picture0.jpg" "$site/$name"
      echo "<p><img src=\"$name\" alt=\"picture\"></p>"
      [ "$i" -lt "$REPEATS" ] && echo "<p><img src='$name'></p>"
    done
    echo "</body></html>"
  } > "$site/index.html"
  rmdir "$site/make"
  touch "$site/photos"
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

timed() { "$B/bench_jpeg" time "$@"; }
ours() {
  rm -rf "$work/ours"; mkdir "$work/ours"
  timed "$B/bench_webgrab" run "$url" "$work/ours"
}
theirs() {
  rm -rf "$work/wget"; mkdir "$work/wget"
  timed "$WGET" -q -nd -p -A jpg -e robots=off -P "$work/wget" "$url"
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# The untimed runs: ours also says its own time and the longest wait of its event loop.
rm -rf "$work/ours"; mkdir "$work/ours"
first=$("$B/bench_webgrab" run "$url" "$work/ours")
stall=$(echo "$first" | cut -d' ' -f2)
theirs >/dev/null
if ! diff -r -q "$work/ours" "$work/wget" >/dev/null; then
  echo "webgrab: ours and wget saved different files" >&2
  diff -r -q "$work/ours" "$work/wget" | head -5 >&2
  exit 1
fi
[ "$(ls "$work/ours" | wc -l)" -eq "$COUNT" ] || { echo "webgrab: not $COUNT pictures saved" >&2; exit 1; }

a=(); b=(); ca=(); cb=()
ms() { awk -v t="$1" 'BEGIN {printf "%d", t / 1000}'; }
for r in $(seq "$RUNS"); do
  for who in $( ((r % 2)) && echo "ours theirs" || echo "theirs ours"); do
    t=$($who) || { echo "webgrab: a timed run of $who failed" >&2; exit 1; }
    if [ "$who" = ours ]; then a+=($(ms "${t#* }")); ca+=($(ms "${t% *}")); else b+=($(ms "${t#* }")); cb+=($(ms "${t% *}")); fi
  done
done
x=$(median "${a[@]}"); y=$(median "${b[@]}")
echo "runs (wall): ours ${a[*]} ms, wget ${b[*]} ms; CPU: ours ${ca[*]} ms, wget ${cb[*]} ms; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "longest event-loop stall in ours ${stall} ms (untimed run)"
echo "webgrab: $COUNT pictures ours $x ms, wget $y ms, ratio $(awk -v x="$x" -v y="$y" 'BEGIN {printf "%.2f", y / x}')"
