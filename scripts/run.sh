#!/usr/bin/env bash
# Installs what is missing, builds, starts the practice server and the program
# pointed at it, so you can watch the bot play. Ctrl+C stops both.
#
#   KV_TIME_SCALE   how much faster than real time (default 30)
#   KV_ENTRANCE     0 = the game's own site, 1 = the partner portal (default 1)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
build="${KV_BUILD_DIR:-$root/build}"
scale="${KV_TIME_SCALE:-30}"

# A settings folder of the demo's own: never the user's.
demo="$build/demo"
mkdir -p "$demo/data"
export XDG_DATA_HOME="$demo/data"
if [ ! -f "$demo/settings.ini" ]; then
  # UTF-8 with a byte order mark: without it the file is read as Windows-1251.
  printf '\xEF\xBB\xBF' > "$demo/settings.ini"
  cat >> "$demo/settings.ini" <<INI
[Options]
DBox=0
AttackBox=0
Pause=0
Money=1
SwitchMessages=1
Message1=Набираем в альянс! Пишите "хочу" в заявке.
Message2=Приму только ЗАВСЕГДАТОВ, сам ЗАВС.
Message3=Альянс ищет бойцов
Message4=Вступайте, у нас весело
KolMessages=4
[Auth]
Type=${KV_ENTRANCE:-1}
Login=demo
Pass=demo-pass
INI
fi

# The practice server, tied to this script: korvalen-practice prints its
# address and control token, one a line, once it listens (or says on stderr
# why it did not start), and stops it when this script is gone.
exec 3< <("$build/sim/korvalen-practice" --scenario "$root/sim/scenarios/demo.json" --parent-pid $$)
sim_pid=$!
cleanup() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
  kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

url="" token=""
read -r url <&3 && read -r token <&3 || true
exec 3<&-
[ -n "$url" ] && [ -n "$token" ] || { echo "The practice server did not start."; exit 1; }
echo "Practice server: $url"
echo "What it saw: curl -s -X POST -d '' -H 'X-Sim-Token: $token' $url/__sim/events"

args=(--settings "$demo" --game-site-url "$url" --portal-game-url "$url" --portal-url "$url"
      --time-scale "$scale" --start --log "$demo/korvalen.log")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running headless, status lines follow."
  args+=(--headless)
fi
"$build/bin/korvalen" "${args[@]}" &
app_pid=$!
wait "$app_pid" || true
