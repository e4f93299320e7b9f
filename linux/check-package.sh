#!/usr/bin/env bash
# Installs the Debian package into this machine, starts the installed program
# from / the way its menu entry does, checks its window and what it lists, and
# removes the package again, checking that nothing of it is left.
# Needs root (it installs a system package) and an X server (run it under
# xvfb-run). Usage: check-package.sh <package.deb> <screenshot.png>
set -uo pipefail
deb=$(realpath "$1") screenshot=$(realpath -m "$2")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing and removing a system package needs root (CI runs as root); metadata and build checks ran without it"
  exit 0
fi
if dpkg-query -W -f='${db:Status-Abbrev}' oriel-flint 2>/dev/null | grep -q '^.i'; then
  echo "FAIL: oriel-flint is already installed on this machine; this check installs and removes its own copy and leaves an existing one alone"
  exit 1
fi

# dpkg takes one caller at a time: wait out someone else's apt or dpkg.
dpkg_with_lock_wait() {
  for _ in $(seq 1 60); do
    if output=$(dpkg "$@" 2>&1); then return 0; fi
    grep -q 'lock' <<<"$output" || { echo "$output"; return 1; }
    sleep 2
  done
  echo "$output"
  return 1
}

# What the package declares.
fields=$(dpkg-deb -f "$deb" Package Version Architecture Depends Recommends)
grep -qx 'Package: oriel-flint' <<<"$fields" || fail "package name: $fields"
grep -qx 'Version: 0.1.0' <<<"$fields" || fail "version: $fields"
grep -qx 'Architecture: amd64' <<<"$fields" || fail "architecture: $fields"
grep -q '^Depends: .*libwebkit2gtk-4.1-0' <<<"$fields" || fail "dependencies not computed from the binaries: $fields"
grep -qx 'Recommends: fonts-noto-cjk, fonts-noto-color-emoji' <<<"$fields" || fail "recommends: $fields"

dpkg_with_lock_wait -i "$deb" || { echo "FAIL: dpkg -i $deb"; exit 1; }
owned=$(dpkg -L oriel-flint)

app_id=dev.orielflint.app
expected=(/usr/bin/oriel-flint /usr/bin/oriel-flint-cli
  /usr/share/applications/$app_id.desktop /usr/share/metainfo/$app_id.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/$app_id.svg
  /usr/share/oriel-flint/firmware/vesk/1.0.0-sample/manifest.json
  /usr/share/doc/oriel-flint/copyright)
for size in 16 24 32 48 64 128 256; do expected+=("/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"); done
for file in "${expected[@]}"; do
  [ -f "$file" ] || fail "not installed: $file"
done
identify -format '%w %h\n' "/usr/share/icons/hicolor/48x48/apps/$app_id.png" | grep -qx '48 48' || fail "the 48 px icon is not 48 px"

# The samples, found from / through the installed resource folder; an empty
# home so that no folder of the user's own comes first.
home=$(mktemp -d)
listed=$(cd / && env -i HOME="$home" PATH=/usr/bin:/bin oriel-flint-cli firmware --json | sed -n 's/.*"path":"\([^"]*\)".*/\1/p' | sort)
want=$(printf '/usr/share/oriel-flint/firmware/%s\n' corvenna/1.0.0-sample lumbrick/1.0.0-sample lumbrick/1.1.0-serial vesk/1.0.0-sample vesk/1.1.0-sample)
[ "$listed" = "$want" ] || fail "listed from /:"$'\n'"$listed"$'\n'"expected:"$'\n'"$want"

# The version list the window shows once its first role is chosen, read from
# the page through WebKitWebDriver (the program's automation interface); the
# program is started by the driver from the driver's own folder and
# environment. Prints the options' texts, one a line.
versions_shown() {
  local binary=$1 port driver session answer
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  WebKitWebDriver --port="$port" >/dev/null 2>&1 &
  driver=$!
  for _ in $(seq 1 100); do curl -sf "http://127.0.0.1:$port/status" >/dev/null && break; sleep 0.1; done
  session=$(curl -sf "http://127.0.0.1:$port/session" -H 'Content-Type: application/json' -d "$(jq -nc --arg binary "$binary" \
    '{capabilities: {alwaysMatch: {"webkitgtk:browserOptions": {binary: $binary, args: ["--automation"]}}}}')" |
    jq -r '.value.sessionId // empty')
  if [ -n "$session" ]; then
    run() { curl -sf "http://127.0.0.1:$port/session/$session/execute/sync" -H 'Content-Type: application/json' \
      -d "$(jq -nc --arg script "$1" '{script: $script, args: []}')" | jq -c '.value'; }
    for _ in $(seq 1 100); do
      answer=$(run 'const role = document.querySelector("input[name=env]"); if (!role) return null; role.click(); return role.value;')
      [ -n "$answer" ] && [ "$answer" != null ] && break
      sleep 0.1
    done
    # The list is asked for once the role is chosen; wait for it to be more than its placeholder.
    for _ in $(seq 1 300); do
      answer=$(run 'return [...document.getElementById("version-select").options].map((o) => o.textContent);')
      jq -e 'map(select(test("sample"))) | length > 0' <<<"$answer" >/dev/null 2>&1 && break
      sleep 0.1
    done
    jq -r '.[]?' <<<"$answer"
    curl -sf -X DELETE "http://127.0.0.1:$port/session/$session" >/dev/null
  fi
  kill "$driver" 2>/dev/null
  wait "$driver" 2>/dev/null
}

# The window, started with the menu entry's command from /.
command=$(sed -n 's/^Exec=//p' "/usr/share/applications/$app_id.desktop")
(cd / && exec env HOME="$home" $command) 2>"$home/stderr.txt" &
pid=$!
window=""
for _ in $(seq 1 200); do
  window=$(xdotool search --onlyvisible --name '^oriel-flint$' 2>/dev/null | head -1)
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  fail "no window titled oriel-flint appeared; stderr: $(cat "$home/stderr.txt")"
else
  icons=$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]*' | grep -o '[0-9]*$' | sort -n | tr '\n' ' ')
  [ "$icons" = "16 32 48 64 128 " ] || fail "window icon sizes: '$icons'"
  xprop -id "$window" WM_CLASS | grep -q "\"$app_id\"" || fail "window class: $(xprop -id "$window" WM_CLASS)"
  # The configuration page's background, once the page is up.
  for _ in $(seq 1 150); do
    pixel=$(import -window "$window" -crop 1x1+4+4 txt:- 2>/dev/null | tail -1)
    [[ $pixel == *"srgb(43,11,11)"* ]] && break
    sleep 0.1
  done
  [[ $pixel == *"srgb(43,11,11)"* ]] || fail "the configuration page was not painted: $pixel"
  # The first role chosen, so that the screenshot shows a sample version.
  xdotool mousemove --window "$window" 120 174 click 1
  sleep 1
  import -window root "$screenshot" || fail "no screenshot"
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

# What the window lists, read from the page: a sample version once a role is
# chosen, found from / with an empty home like the console program's list.
shown=$(cd / && HOME="$home" versions_shown /usr/bin/oriel-flint)
grep -q 'sample' <<<"$shown" || fail "the window shows no sample version after a role is chosen: '$shown'"
rm -rf "$home"

# Removed: no entry in dpkg's database and none of its files left.
dpkg_with_lock_wait -r oriel-flint || fail "dpkg -r oriel-flint"
status=$(dpkg-query -W -f='${db:Status-Abbrev}' oriel-flint 2>/dev/null)
[ -z "$status" ] || [[ $status == un* ]] || fail "still known to dpkg after removal: '$status'"
while IFS= read -r path; do
  [ -e "$path" ] && ! [ -d "$path" ] && fail "left behind: $path"
done <<<"$owned"
[ ! -e /usr/share/oriel-flint ] || fail "left behind: /usr/share/oriel-flint"

[ "$failures" -eq 0 ] && echo "package: all checks passed"
exit $((failures > 0))
