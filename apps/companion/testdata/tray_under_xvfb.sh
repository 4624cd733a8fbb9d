#!/usr/bin/env bash
# The tray in a real tray host: an Xvfb screen with trayer (an XEmbed notification area),
# the tray program's icon embedded in it and its menu opened, checked item by item, and the
# screen written as a PNG.
#   tray_under_xvfb.sh <tray_probe> <out folder>
set -euo pipefail
probe="$1"
out="$2"
mkdir -p "$out"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits (bounded) for a line in a file that a child writes.
wait_for_line() {
  local file="$1" line="$2"
  for _ in $(seq 1 200); do
    grep -q -- "$line" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "no \"$line\" in $file:" >&2
  cat "$file" >&2 || true
  return 1
}

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 1 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=xcb

trayer --edge top --align right --widthtype request --height 32 --SetDockType true --transparent false \
  >"$work/trayer.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do xwininfo -root -tree 2>/dev/null | grep -q panel && break; sleep 0.1; done

mkfifo "$work/stdin"
sleep infinity >"$work/stdin" &
pids+=($!)
ASAN_OPTIONS=detect_leaks=0 "$probe" --open-menu <"$work/stdin" >"$work/probe.out" 2>"$work/probe.err" &
pids+=($!)

wait_for_line "$work/probe.out" "tray shown"
# The icon is a window inside trayer's panel.
tree="$(xwininfo -root -tree)"
if ! grep -A20 '"panel"' <<<"$tree" | grep -q 'brivane_tray_probe'; then
  echo "the tray icon is not embedded in the tray host:" >&2
  echo "$tree" >&2
  exit 1
fi

wait_for_line "$work/probe.out" "menu open"
expected="$work/expected"
cat >"$expected" <<'ITEMS'
item ada@example.com|off
item Connected — Sending 5 readings|off
item Rename This Computer…|on
item -
item Hardware Sensors|on|checked
item Claude Code Usage|on|unchecked
item Open at Login|on|checked
item Sign Out|on
item -
item Quit BRIVANE Companion|on
ITEMS
if ! diff -u "$expected" <(grep '^item ' "$work/probe.out"); then
  echo "the tray menu differs from what a signed-in, linked account shows" >&2
  exit 1
fi
xdotool search --onlyvisible --class brivane_tray_probe >/dev/null

import -window root "$out/tray-menu.png"
echo "tray menu shown; screen in $out/tray-menu.png"
