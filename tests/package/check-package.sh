#!/usr/bin/env bash
# The Debian package as scripts/package.sh makes it: what it holds, what it
# depends on, that lintian, appstreamcli and desktop-file-validate find
# nothing wrong with it, that its changelog, metainfo and manual page agree
# with the programs, and that the programs it installs run from an unpacked
# copy: --version, then headless against the practice server until they have
# logged in, writing for the journal when systemd's JOURNAL_STREAM names its
# stdout, and stopping cleanly on SIGTERM. The unit's confinement is rated by
# systemd-analyze, and as an ordinary user with no new privileges the full
# engine's renderer still runs in its sandbox.
#
#   check-package.sh BUILD_DIR SOURCE_DIR CPACK PRACTICE VERSION
# (PRACTICE: the build's korvalen-practice, which starts the practice server)
set -euo pipefail
build="$1" source="$2" cpack="$3" practice="$4" version="$5"

# The checkers come with scripts/deps.sh.
for tool in lintian appstreamcli desktop-file-validate dpkg-parsechangelog; do
  command -v "$tool" >/dev/null || { echo "FAIL: no $tool here (scripts/deps.sh installs it)" >&2; exit 1; }
done

tmp="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# Shows a file when a check on it fails.
show() { echo "--- $1:"; cat "$1" 2>/dev/null || true; echo "---"; }
# A child that has ended is a zombie until waited for, which kill -0 still finds.
running() {
  local state
  state="$(sed -E 's/.*\) ([A-Za-z]).*/\1/' "/proc/$1/stat" 2>/dev/null)" || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# -- What scripts/package.sh builds is all the package holds that a build
# makes. Here the whole suite has been built, so a file the install takes
# and the script's target does not make would still be found; in a fresh
# folder it would not ("file INSTALL cannot find"). So: every file the
# install rules take from the build folder that the build makes (ninja knows
# it as an output) is among what building kv_package_contents makes.
grep -q -- '--target kv_package_contents ' "$source/scripts/package.sh" \
  || fail "scripts/package.sh does not build the target kv_package_contents"
if [ -f "$build/build.ninja" ] && command -v ninja >/dev/null; then
  # Every file the target's build goes through, as the graph names them.
  needed="$(ninja -C "$build" -t graph kv_package_contents | sed -n 's/.*label="\([^"]*\)".*/\1/p')" \
    || fail "no target kv_package_contents"
  taken=0
  while read -r path; do
    rel="${path#"$build"/}"
    [ "$rel" != "$path" ] || continue
    # Made when the build is configured, or by the install itself: not the build's.
    ninja -C "$build" -t query "$rel" >/dev/null 2>&1 || continue
    taken=$((taken + 1))
    grep -qxF -- "$rel" <<<"$needed" \
      || fail "the install takes $rel, which the target kv_package_contents (scripts/package.sh) does not build"
  done < <(find "$build" -name cmake_install.cmake -exec grep -ho '"/[^"$]*"' {} + | tr -d '"' | grep -v '\.cmake$' | sort -u)
  [ "$taken" -ge 4 ] || fail "only $taken built files found in the install rules (both programs and their pages expected)"
  echo "scripts/package.sh builds the $taken files the install takes from the build"
fi

# -- The package, made the way scripts/package.sh makes it.
"$cpack" --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { show "$tmp/cpack.log"; fail "cpack"; }
deb="$tmp/out/korvalen_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls -l "$tmp/out"; fail "no $(basename "$deb")"; }

# -- Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = korvalen ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the project's is $version"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"

depends="$(field Depends)"
echo "Depends: $depends"
names="$(sed 's/([^)]*)//g; s/|/,/g' <<<"$depends" | tr ',' '\n' | tr -d ' ')"
# The Qt libraries the program links (the HTTP server: the control page), the
# engine's renderer process and its resources, Qt's translations, libsodium,
# the light engine's HTML parser.
for need in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6httpserver6 libqt6webenginecore6 \
  libqt6webenginewidgets6 libqt6webenginecore6-bin libqt6webengine6-data qt6-translations-l10n libsodium23 \
  libgumbo1; do
  grep -qx "$need" <<<"$names" || fail "Depends lacks $need"
done
for name in $names; do
  case "$name" in
    *-dev | *-dev-tools | *-dev:* | build-essential | cmake | ninja-build | pkg-config | gcc* | g++* | clang* | \
      googletest | libgtest* | libgmock* | libcpp-httplib* | dpkg-dev | fakeroot | file | xvfb | xauth)
      fail "Depends names a build or test tool: $name" ;;
  esac
done
# Every dependency can be met on this Debian: installed here at a version it allows.
while read -r dep; do
  [ -n "$dep" ] || continue
  name="${dep%% *}"
  have="$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null)" || fail "Depends names $name, which is not installed here"
  if [[ "$dep" =~ \(([<>=]+)\ ([^\)]+)\) ]]; then
    dpkg --compare-versions "$have" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" || fail "$name $have does not meet $dep"
  fi
done < <(tr ',' '\n' <<<"$depends" | sed 's/^ *//')

# -- Files: these and nothing else (no practice server, tests or benchmarks).
expected="./usr/bin/korvalen
./usr/bin/korvalen-headless
./usr/lib/systemd/user/korvalen@.service
./usr/share/applications/korvalen.desktop
./usr/share/doc/korvalen/README.md
$(for d in unattended control-page service settings journal security check-game; do echo "./usr/share/doc/korvalen/docs/$d.md"; done)
$(for p in main-tab tab-settings tab-settings-alliance tab-browser tab-about box-visit-settings box-login-notice \
  statistics cleanup-preview control-page check-report; do echo "./usr/share/doc/korvalen/docs/$p.png"; done)
./usr/share/doc/korvalen/changelog.gz
./usr/share/doc/korvalen/copyright
./usr/share/icons/hicolor/256x256/apps/korvalen.png
./usr/share/icons/hicolor/48x48/apps/korvalen.png
./usr/share/icons/hicolor/scalable/apps/korvalen.svg
./usr/share/man/man1/korvalen-headless.1.gz
./usr/share/man/man1/korvalen.1.gz
./usr/share/metainfo/io.korvalen.korvalen.metainfo.xml"
files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)"
if [ "$files" != "$(sort <<<"$expected")" ]; then
  diff <(sort <<<"$expected") <(echo "$files") || true
  fail "the package's files differ from the list above (< expected, > packaged)"
fi
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ && $2 != "root/root" { print; bad = 1 } END { exit bad }' \
  || fail "files not owned by root"

# -- Debian's own checks: no error and no warning (the informational tags are
# shown). As root lintian only remarks that it would rather not be.
rc=0
lintian --fail-on error,warning --display-info "$deb" >"$tmp/lintian.out" 2>&1 || rc=$?
grep -v '^running with root privileges is not recommended!$' "$tmp/lintian.out" || true
[ "$rc" -eq 0 ] || fail "lintian: errors or warnings (exit $rc)"

dpkg-deb -x "$deb" "$tmp/root"
bin="$tmp/root/usr/bin/korvalen"
light="$tmp/root/usr/bin/korvalen-headless"
for program in "$bin" "$light"; do
  [ -x "$program" ] || fail "$(basename "$program") is not executable"
  if readelf -dW "$program" | grep -E 'RPATH|RUNPATH'; then
    fail "the installed $(basename "$program") carries a library path (its libraries are the system's)"
  fi
done
# The program without a window needs nothing that draws.
if readelf -dW "$light" | grep -E 'NEEDED.*(Gui|Widgets|WebEngine|OpenGL|libGL|X11|xcb)'; then
  fail "korvalen-headless links a graphics library or the web engine"
fi
cmp -s "$tmp/root/usr/share/doc/korvalen/README.md" "$source/README.md" || fail "README.md is not the project's"
# Every link of the player's documents to another file of theirs resolves
# where they are installed (the contributor's documents stay in the tree).
for doc in "$tmp"/root/usr/share/doc/korvalen/README.md "$tmp"/root/usr/share/doc/korvalen/docs/*.md; do
  while read -r target; do
    case "$target" in http*|\#*|architecture.md*|benchmarks.md*|docs/architecture.md*|docs/benchmarks.md*|../sim/*|sim/*) continue ;; esac
    [ -e "$(dirname "$doc")/${target%%#*}" ] || fail "$(basename "$doc") links to $target, which is not installed"
  done < <(grep -o '](\([^)]*\))' "$doc" | sed 's/^](//; s/)$//')
done
for icon in "$tmp"/root/usr/share/icons/hicolor/*/apps/korvalen.*; do
  size="$(basename "$(dirname "$(dirname "$icon")")")"
  case "$size" in
    scalable) grep -q '<svg' "$icon" || fail "$icon is no SVG" ;;
    *) [[ "$(od -An -tx1 -N24 "$icon" | tr -d ' \n')" == 89504e470d0a1a0a* ]] || fail "$icon is no PNG"
       w=$((16#$(od -An -tx1 -j16 -N4 "$icon" | tr -d ' \n')))
       [ "${w}x${w}" = "$size" ] || fail "$icon is ${w} pixels wide, in the $size folder" ;;
  esac
done

desktop="$tmp/root/usr/share/applications/korvalen.desktop"
grep -qx 'Exec=korvalen' "$desktop" || fail "the menu entry does not start korvalen"
grep -qx 'Icon=korvalen' "$desktop" || fail "the menu entry does not name the icon"
out="$(desktop-file-validate "$desktop" 2>&1)" || true
[ -z "$out" ] || { echo "$out"; fail "desktop-file-validate"; }

# -- The metainfo as installed: valid, and its launchable is the menu entry
# beside it (validate-tree looks the desktop id up in the tree; a missing one
# is a warning). Errors and warnings fail it; the remarks are shown.
metainfo="$tmp/root/usr/share/metainfo/io.korvalen.korvalen.metainfo.xml"
rc=0
appstreamcli validate-tree --no-net "$tmp/root" >"$tmp/appstream.out" 2>&1 || rc=$?
cat "$tmp/appstream.out"
[ "$rc" -eq 0 ] || fail "appstreamcli validate-tree (exit $rc)"
grep -Eq '^ *[EW]: ' "$tmp/appstream.out" && fail "appstreamcli: errors or warnings"

# -- The changelog and the metainfo's releases are made from CHANGELOG.md:
# both begin with this version.
zcat "$tmp/root/usr/share/doc/korvalen/changelog.gz" >"$tmp/changelog"
top="$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)"
[ "$top" = "$version" ] || { head -3 "$tmp/changelog"; fail "the changelog's newest entry is $top, not $version"; }
release="$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -1)"
[ "$release" = "$version" ] || fail "the metainfo's newest release is \"$release\", not $version"

# -- The license: the project's text is the GPL version 3 that the copyright
# file points at.
cmp -s "$source/LICENSE" /usr/share/common-licenses/GPL-3 || fail "LICENSE is not the GPL version 3"
grep -q '^License: GPL-3+$' "$tmp/root/usr/share/doc/korvalen/copyright" \
  || fail "the copyright file does not state GPL-3+"

# -- The unit: one account per instance, started again after any end with a
# pause and never given up on, stopped with SIGTERM; of the homes only its
# two folders are seen, and it makes a service's system calls only.
unit="$tmp/root/usr/lib/systemd/user/korvalen@.service"
for line in 'ExecStart=/usr/bin/korvalen-headless --settings %E/korvalen/%i --start' 'Restart=always' \
  'StartLimitIntervalSec=0' 'KillSignal=SIGTERM' 'NoNewPrivileges=yes' 'PrivateUsers=yes' 'ProtectSystem=strict' \
  'ProtectHome=tmpfs' 'BindPaths=-%E/korvalen/%i -%h/.local/share/Korvalen' 'SystemCallFilter=@system-service' \
  'UMask=0077' 'LimitCORE=0'; do
  grep -qxF "$line" "$unit" || { show "$unit"; fail "the unit lacks: $line"; }
done
for key in RestartSec TimeoutStopSec; do
  grep -Eq "^$key=[0-9]+(s|min)?$" "$unit" || fail "the unit sets no $key"
done
grep -q '^StartLimitBurst=' "$unit" && fail "the unit limits its starts"
grep -q '^ReadWritePaths=.*%h' "$unit" && fail "the unit opens a home folder beside BindPaths="
if command -v systemd-analyze >/dev/null; then
  # Checked as the user manager reads it, with the program where it is unpacked.
  mkdir -m 700 "$tmp/runtime" "$tmp/units"
  sed "s#=/usr/bin/korvalen-headless #=$light #" "$unit" >"$tmp/units/korvalen@.service"
  printf '[Service]\nExecStart=/bin/true\n' >"$tmp/units/probe.service"
  if XDG_RUNTIME_DIR="$tmp/runtime" systemd-analyze --user verify "$tmp/units/probe.service" >/dev/null 2>&1; then
    out="$(XDG_RUNTIME_DIR="$tmp/runtime" systemd-analyze --user verify "$tmp/units/korvalen@.service" 2>&1)" \
      || { echo "$out"; fail "systemd-analyze verify"; }
    [ -z "$out" ] || { echo "$out"; fail "systemd-analyze verify has remarks"; }
    echo "systemd-analyze --user verify: no remarks"
  else
    echo "systemd-analyze cannot verify user units here; that check is skipped"
  fi
  # Its confinement, as systemd rates it: at most 2.5 for the unit as
  # shipped, below 5.0 with the drop-in docs/service.md gives for the full
  # engine.
  exposure() {
    systemd-analyze security --offline=yes "$1" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p'
  }
  mkdir -p "$tmp/rated"
  cp "$unit" "$tmp/rated/korvalen@.service"
  # The drop-in docs/service.md gives for the full engine, after the unit: a later
  # section's settings replace the earlier ones (an empty ExecStart= first).
  sed -n '/^# --- full engine drop-in ---$/,/^# --- end ---$/p' "$source/docs/service.md" >"$tmp/rated/dropin.conf"
  grep -q '^MemoryDenyWriteExecute=no$' "$tmp/rated/dropin.conf" || fail "docs/service.md has no drop-in for the full engine"
  cat "$unit" "$tmp/rated/dropin.conf" >"$tmp/rated/full@.service"
  for rated in "$tmp/rated/korvalen@.service" "$tmp/rated/full@.service"; do
    level="$(exposure "$rated")"
    [ -n "$level" ] || { systemd-analyze security --offline=yes "$rated" || true; fail "no exposure level for $(basename "$rated")"; }
    most=4.9
    [ "$(basename "$rated")" = korvalen@.service ] && most=2.5
    awk -v l="$level" -v m="$most" 'BEGIN { exit !(l <= m) }' || { systemd-analyze security --offline=yes "$rated" || true; fail "$(basename "$rated"): exposure $level, over $most"; }
    echo "systemd-analyze security: $(basename "$rated") exposure $level"
  done
else
  echo "no systemd-analyze; the unit's checks are skipped"
fi

# -- The unpacked program, in folders of the test's own.
mkdir -p "$tmp/home" "$tmp/settings"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share" \
  XDG_CACHE_HOME="$tmp/home/.cache" XDG_RUNTIME_DIR="$tmp/runtime" QT_QPA_PLATFORM=offscreen
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset JOURNAL_STREAM
[ "$("$bin" --version)" = "Korvalen $version" ] || fail "--version printed \"$("$bin" --version)\""
[ "$("$light" --version)" = "korvalen-headless $version" ] || fail "korvalen-headless --version printed \"$("$light" --version)\""

# The manual page is the program's own --help: it lists the options the
# program prints, no more and no fewer (a page left from another build would
# not).
for program in "$bin" "$light"; do
  name="$(basename "$program")"
  page="$(zcat "$tmp/root/usr/share/man/man1/$name.1.gz" | sed 's/\\-/-/g')"
  grep -q "^\.TH ${name^^} \"1\" \"[A-Za-z]* [0-9]*\" \"[A-Za-z-]* $version\"" <<<"$page" \
    || fail "the manual page is not $name(1) of $version"
  help_options="$("$program" --help | grep -oE '^ +(-[a-z], )?--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+' | sort)"
  page_options="$(sed -n '/^\.SH OPTIONS/,/^\.SH [^O]/p' <<<"$page" | grep -E '^\\fB-' | grep -oE -- '--[a-z][a-z-]*' | sort)"
  [ -n "$help_options" ] || fail "$name --help lists no options"
  if [ "$help_options" != "$page_options" ]; then
    diff <(echo "$help_options") <(echo "$page_options") || true
    fail "$name's manual page's options are not the program's (< --help, > the page)"
  fi
done

# Its first line is the server's address; why it did not start goes to stderr.
exec 3< <("$practice" --scenario "$source/sim/scenarios/demo.json" --parent-pid $$ --max-seconds 120)
pids+=($!)
url=""
read -r url <&3 || true
exec 3<&-
[ -n "$url" ] || fail "the practice server did not start"

# The scenario's account, through the partner portal.
printf '[Auth]\nType=1\nLogin=demo\nPass=demo-pass\n' >"$tmp/settings/settings.ini"
args=(--headless --settings "$tmp/settings" --game-site-url "$url" --portal-game-url "$url" --portal-url "$url")
# Standard output is the stream systemd would have named, standard error is not.
: >"$tmp/app.out"
JOURNAL_STREAM="$(stat -c '%d:%i' "$tmp/app.out")" "$bin" "${args[@]}" --time-scale 30 --start \
  --log "$tmp/korvalen.log" >>"$tmp/app.out" 2>"$tmp/app.err" &
app=$!
pids+=("$app")
logged_in=""
for _ in $(seq 1 450); do
  grep -q 'Получаем ежедневный бонус' "$tmp/korvalen.log" 2>/dev/null && { logged_in=1; break; }
  running "$app" || break
  sleep 0.2
done
[ -n "$logged_in" ] || { show "$tmp/korvalen.log"; show "$tmp/app.err"; fail "no login within 90 s"; }

# A second program on the same folder is refused, as an error in the journal.
: >"$tmp/second.err"
rc=0
JOURNAL_STREAM="$(stat -c '%d:%i' "$tmp/second.err")" "$bin" "${args[@]}" >/dev/null 2>>"$tmp/second.err" || rc=$?
[ "$rc" -eq 2 ] || { show "$tmp/second.err"; fail "a second program on the folder exited with $rc, not 2"; }
grep -q '^<3>korvalen: Another Korvalen' "$tmp/second.err" || { show "$tmp/second.err"; fail "the refusal is no error line"; }

kill -TERM "$app"
for _ in $(seq 1 150); do
  running "$app" || break
  sleep 0.2
done
running "$app" && fail "still running 30 s after SIGTERM"
rc=0
wait "$app" || rc=$?
[ "$rc" -eq 0 ] || { show "$tmp/app.err"; fail "exit code $rc after SIGTERM"; }

out="$tmp/app.out"
grep -q 'Korvalen ended\.' "$out" || { show "$out"; fail "no clean end on SIGTERM"; }
grep -vq '^<[3467]>' "$out" && { grep -v '^<[3467]>' "$out" | head; fail "lines of stdout without a priority"; }
grep -q $'\x1b' "$out" && fail "an escape sequence in the journal's lines"
grep -Eq '^<6>[0-9-]{10} [0-9:.]{12}  Получаем ежедневный бонус\.\.\.$' "$out" || { show "$out"; fail "no status line at info"; }
# Endpoints other than the game's own are a warning.
grep -q '^<4>.*Внимание: адреса игры изменены' "$out" || { show "$out"; fail "no warning line"; }
grep -q '^<' "$tmp/korvalen.log" && fail "the log file has priorities"
grep -q 'Получаем ежедневный бонус' "$tmp/korvalen.log" || fail "the log file lacks the status lines"
if [ "$(id -u)" -eq 0 ]; then
  # Standard error is a file here, not the journal: as before.
  grep -q '^korvalen: Запуск от имени root' "$tmp/app.err" || { show "$tmp/app.err"; fail "root warning on stderr"; }
fi

# -- The unit's program, korvalen-headless, on the same server until it has
# logged in, and its clean end, under what a shell can set of the unit: its
# system-call filter (any other call kills it), no new privileges, a home
# that is an empty read-only folder but for its settings folder and the
# password's key folder (in a mount namespace of its own, as root), the
# umask, no core.
light_home="$tmp/light-home"
light_settings="$light_home/.config/korvalen/demo"
mkdir -p "$light_settings" "$light_home/.local/share/Korvalen"
printf '[Auth]\nType=1\nLogin=demo\nPass=demo-pass\n' >"$light_settings/settings.ini"
echo "not for the bot" >"$light_home/elsewhere"
hidden=""
confine=(setpriv --no-new-privs)
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
  # ProtectHome=tmpfs and BindPaths=, with the home of this run for /home.
  confine=(unshare --mount --propagation private sh -c '
    home="$1" stash="$2"; shift 2
    for d in .config/korvalen/demo .local/share/Korvalen; do
      mkdir -p "$stash/$d"; mount --bind "$home/$d" "$stash/$d"
    done
    mount -t tmpfs -o mode=0755 tmpfs "$home"
    for d in .config/korvalen/demo .local/share/Korvalen; do
      mkdir -p "$home/$d"; mount --bind "$stash/$d" "$home/$d"
    done
    mount -o remount,ro "$home"
    exec setpriv --no-new-privs "$@"' sh "$light_home" "$tmp/stash")
  hidden=1
  echo "korvalen-headless runs with an empty read-only home but for its two folders"
fi
if [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import seccomp' 2>/dev/null && command -v systemd-analyze >/dev/null; then
  confine+=(/usr/bin/python3 "$source/tests/package/syscall-filter.py" "$unit")
  echo "korvalen-headless runs under the unit's system-call filter"
else
  fail "no python3-seccomp or systemd-analyze (scripts/deps.sh installs them): the unit's filter cannot be tried"
fi
HOME="$light_home" XDG_CONFIG_HOME="$light_home/.config" XDG_DATA_HOME="$light_home/.local/share" \
  XDG_CACHE_HOME="$light_home/.cache" "${confine[@]}" sh -c 'umask 077; ulimit -c 0; exec "$@"' sh "$light" \
  --settings "$light_settings" --game-site-url "$url" --portal-game-url "$url" --portal-url "$url" --time-scale 30 \
  --start --log "$light_settings/light.log" >/dev/null 2>"$tmp/light.err" &
app=$!
pids+=("$app")
logged_in=""
for _ in $(seq 1 300); do
  # The first program took the day's bonus already: the game is what counts.
  grep -q 'In the game\.' "$light_settings/light.log" 2>/dev/null && { logged_in=1; break; }
  running "$app" || break
  sleep 0.2
done
[ -n "$logged_in" ] || { show "$light_settings/light.log"; show "$tmp/light.err"; fail "korvalen-headless: no login within 60 s"; }
grep -q '^Seccomp:[[:space:]]*2$' "/proc/$app/status" || fail "korvalen-headless runs without the system-call filter"
grep -q '^NoNewPrivs:[[:space:]]*1$' "/proc/$app/status" || fail "korvalen-headless may gain privileges"
if [ -n "$hidden" ]; then
  # Its own view of the files (its mount namespace, through /proc).
  [ -e "/proc/$app/root$light_home/elsewhere" ] && fail "korvalen-headless sees the rest of its home"
  [ -e "/proc/$app/root$light_settings/settings.ini" ] || fail "korvalen-headless does not see its settings folder"
fi
kill -TERM "$app"
rc=0
wait "$app" || rc=$?
[ "$rc" -eq 0 ] || { show "$tmp/light.err"; fail "korvalen-headless: exit code $rc after SIGTERM"; }
grep -q 'Korvalen ended\.' "$light_settings/light.log" || { show "$light_settings/light.log"; fail "korvalen-headless: no clean end"; }

# -- The full engine as an ordinary user, with what the unit takes away that
# a shell can (no new privileges, umask 077, no core): its renderer still runs
# in the engine's sandbox, under seccomp and in a user namespace of its own.
if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null && command -v setpriv >/dev/null; then
  sbx="$(mktemp -d /tmp/korvalen-sandbox.XXXXXX)"
  trap 'cleanup; rm -rf "$sbx"' EXIT
  chmod 755 "$sbx"
  cp "$bin" "$sbx/korvalen"
  mkdir -p "$sbx/home/settings"
  printf '[Auth]\nType=1\nLogin=demo\nPass=demo-pass\n' >"$sbx/home/settings/settings.ini"
  chown -R nobody "$sbx/home"
  runuser -u nobody -- setpriv --no-new-privs env -i PATH=/usr/bin:/bin HOME="$sbx/home" \
    XDG_CONFIG_HOME="$sbx/home/.config" XDG_DATA_HOME="$sbx/home/.local/share" XDG_RUNTIME_DIR="$sbx/home/run" \
    QT_QPA_PLATFORM=offscreen sh -c 'umask 077; ulimit -c 0; exec "$@"' sh "$sbx/korvalen" --headless \
    --settings "$sbx/home/settings" --game-site-url "$url" --portal-game-url "$url" --portal-url "$url" \
    --time-scale 30 --start --log "$sbx/home/korvalen.log" >/dev/null 2>"$tmp/sandbox.err" &
  app=$!
  pids+=("$app")
  renderer=""
  for _ in $(seq 1 300); do
    if grep -q 'In the game\.' "$sbx/home/korvalen.log" 2>/dev/null; then
      # A renderer is forked by the engine's zygote and keeps its command
      # line: the engine's process that runs under seccomp is the one.
      for p in $(pgrep -u nobody -f QtWebEngineProcess || true); do
        grep -q '^Seccomp:[[:space:]]*2$' "/proc/$p/status" 2>/dev/null && renderer="$p"
      done
      [ -n "$renderer" ] && break
    fi
    running "$app" || break
    sleep 0.2
  done
  main="$(pgrep -u nobody -x korvalen | head -1 || true)"
  [ -n "$renderer" ] && [ -n "$main" ] || { show "$sbx/home/korvalen.log"; show "$tmp/sandbox.err"; fail "as nobody: no login, or no engine process under seccomp"; }
  grep -q '^NoNewPrivs:[[:space:]]*1$' "/proc/$main/status" || fail "as nobody: the program may gain privileges"
  [ "$(readlink "/proc/$renderer/ns/user")" != "$(readlink "/proc/$main/ns/user")" ] \
    || fail "the renderer shares the program's user namespace"
  grep -q 'песочница браузера отключена' "$sbx/home/korvalen.log" && fail "as nobody the sandbox is said to be off"
  kill -TERM "$main"
  wait "$app" || true
  echo "as an ordinary user with no new privileges: the renderer runs under seccomp in a user namespace of its own"
else
  echo "not root or no runuser/setpriv: the renderer's sandbox as an ordinary user is not checked"
fi

echo "package $(basename "$deb"): files, dependencies, start, login, journal lines, SIGTERM, the unit's confinement and the sandbox are right"
