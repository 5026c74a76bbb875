#!/usr/bin/env bash
# Serves each hostile page shape of bench/light as every page of the game to
# korvalen-headless, and prints per shape and size: the program's peak
# resident memory, whether it was still running (playing or waiting by its
# own rules) when stopped, the time its control page took to answer during
# the run, the seconds from SIGTERM to its end and what its log says of the
# pages. The sizes are the ones a review measured the old reader on, and the
# body cap.
#
#   scripts/hostile-pages.sh [seconds per run, default 20] [shape ...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KV_BUILD_DIR:-$root/build}"
seconds="${1:-20}"
shift || true
"$root/scripts/deps.sh" time curl python3 >/dev/null
cmake --build "$build" --target korvalen-headless bench_light >/dev/null
headless="$build/bin/korvalen-headless"
bench="$build/bench/light/bench_light"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The review's sizes; then the body cap for every shape.
runs=(nested-divs:30720 nested-divs:102400 nested-divs:256000 legacy-rewrite:204800 distinct-formatting:409600
  attributes-on-one-tag:716800 head-noscripts:2306867 form-owner:860160)
for s in $("$bench" --names); do runs+=("$s:8388608"); done
if (($#)); then
  wanted=" $* "
  kept=()
  for r in "${runs[@]}"; do [[ "$wanted" == *" ${r%%:*} "* ]] && kept+=("$r"); done
  runs=("${kept[@]}")
fi

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

echo "korvalen-headless against hostile pages ($(date +%F), $(nproc) cores, $seconds s a run)"
echo
echo "| shape | size | peak RSS MB | running at the end | control page answered in | exit after SIGTERM | pages failed / read within bounds |"
echo "|---|---|---|---|---|---|---|"
for run in "${runs[@]}"; do
  shape="${run%%:*}"
  bytes="${run##*:}"
  dir="$work/$shape-$bytes"
  mkdir -p "$dir/settings" "$dir/page"
  "$bench" --write-one "$shape" "$bytes" "$dir/page/index.html"
  port=$(free_port)
  python3 - "$dir/page/index.html" "$port" >"$dir/server.log" 2>&1 <<'PY' &
import sys, http.server, socketserver
body = open(sys.argv[1], 'rb').read()
class H(http.server.BaseHTTPRequestHandler):
    def answer(self):
        n = int(self.headers.get('Content-Length') or 0)
        if n: self.rfile.read(n)
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    do_GET = answer
    do_POST = answer
    def log_message(self, *a): pass
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
S(('127.0.0.1', int(sys.argv[2])), H).serve_forever()
PY
  server=$!
  sleep 0.5
  printf '[Options]\nDBox=1\nMoney=1\n[Auth]\nType=1\nLogin=chief\nPass=s3cret\n' >"$dir/settings/settings.ini"
  control=$(free_port)
  url="http://127.0.0.1:$port"
  # Its own home: the password's key file goes there, not into the caller's.
  HOME="$dir" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" \
    /usr/bin/time -v -o "$dir/time.txt" "$headless" --settings "$dir/settings" --log "$dir/app.log" \
    --game-site-url "$url" --portal-game-url "$url" --portal-url "$url" --control-port "$control" --start \
    >/dev/null 2>&1 &
  timer=$!
  sleep 2
  app=$(pgrep -P "$timer" -f korvalen-headless | head -n1 || true)
  # The control page while pages are read: any answer at all shows the
  # event loop free.
  answered=n/a
  sleep $((seconds / 2))
  if out=$(curl -s -o /dev/null -m 10 -w '%{http_code} %{time_total}' "http://127.0.0.1:$control/"); then
    answered="$(awk '{printf "%.2f s (HTTP %s)", $2, $1}' <<<"$out")"
  fi
  sleep $((seconds - seconds / 2))
  running=no
  if [ -n "$app" ] && kill -0 "$app" 2>/dev/null; then running=yes; fi
  started=$(date +%s.%N)
  [ -z "$app" ] || kill -TERM "$app" 2>/dev/null || true
  wait "$timer" || true
  ended=$(date +%s.%N)
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time.txt")
  failed=$(grep -c 'Page load failed' "$dir/app.log" || true)
  bounded=$(grep -c 'Page read within bounds' "$dir/app.log" || true)
  printf '| %s | %.2f MiB | %.1f | %s | %s | %.2f s | %s / %s |\n' "$shape" "$(bc -l <<<"$bytes/1048576")" \
    "$(bc -l <<<"$peak/1024")" "$running" "$answered" "$(bc -l <<<"$ended-$started")" "$failed" "$bounded"
  if [ -n "${KV_KEEP_LOGS:-}" ]; then cp "$dir/app.log" "$KV_KEEP_LOGS/$shape-$bytes.log"; fi
done
