# Sourced by the scripts: start_sway starts a headless sway (wlroots) on a private runtime folder,
# exports WAYLAND_DISPLAY (an absolute path to its socket) and DISPLAY (its XWayland), and stops it
# when the script exits. sway refuses to run as root: as root it runs as the unprivileged user
# "zemwayland", made here when missing; root's own clients still reach its sockets.
# Returns 1, with the reason on standard error, when sway is not installed or does not start.
start_sway() {
  command -v sway >/dev/null || { echo "sway is not installed" >&2; return 1; }
  local user runtime
  user="$(id -un)"
  command -v xhost >/dev/null || { echo "xhost is not installed" >&2; return 1; }
  if [ "$(id -u)" = 0 ]; then
    user=zemwayland
    id -u "$user" >/dev/null 2>&1 ||
      useradd --system --no-create-home --shell /usr/sbin/nologin "$user" ||
      { echo "Cannot create the user $user for sway" >&2; return 1; }
  fi
  runtime="$(mktemp -d /tmp/zem-wayland.XXXXXX)"
  chmod 0700 "$runtime"
  [ "$(id -u)" = 0 ] && chown "$user:" "$runtime"
  # No bar, no borders, no gaps: a lone native window covers the output exactly. The first exec
  # lets the calling user onto XWayland (it admits only sway's user) and tells where it listens.
  cat >"$runtime/config" <<CONFIG
default_border none
default_floating_border none
focus_follows_mouse no
output HEADLESS-1 mode 1280x800 position 0 0
xwayland enable
exec sh -c 'xhost +si:localuser:$(id -un) >/dev/null; echo "\$DISPLAY" > "$runtime/x-display"'
CONFIG
  local run=()
  [ "$(id -u)" = 0 ] && run=(runuser -u "$user" --)
  "${run[@]}" env -i PATH=/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 \
    sway -c "$runtime/config" >"$runtime/sway.log" 2>&1 &
  ZEM_SWAY_PID=$!
  ZEM_SWAY_RUNTIME="$runtime"
  trap 'kill "$ZEM_SWAY_PID" 2>/dev/null || true' EXIT
  local socket=""
  for _ in $(seq 1 200); do
    socket="$(ls "$runtime" 2>/dev/null | grep -E '^wayland-[0-9]+$' | head -n1)"
    [ -n "$socket" ] && [ -s "$runtime/x-display" ] && break
    kill -0 "$ZEM_SWAY_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$socket" ] || ! kill -0 "$ZEM_SWAY_PID" 2>/dev/null; then
    echo "sway did not start; its log:" >&2
    sed 's/^/  /' "$runtime/sway.log" >&2
    return 1
  fi
  export WAYLAND_DISPLAY="$runtime/$socket"
  [ -s "$runtime/x-display" ] && export DISPLAY="$(cat "$runtime/x-display")"
  export ZEM_SWAY_RUNTIME
  return 0
}

# start_kwin starts a headless KWin (kwin_wayland --virtual) with XWayland and a D-Bus session bus
# of its own, exports WAYLAND_DISPLAY, DISPLAY, XAUTHORITY and DBUS_SESSION_BUS_ADDRESS, and stops
# both when the script exits. KWin's binary carries a file capability that a container may not
# grant; a plain copy of it (still named kwin_wayland) runs without. Tests may use fake input and
# ScreenShot2 without a desktop entry. `start_kwin de` gives it a German keyboard layout the way
# Plasma's settings do (kxkbrc in its configuration folder), `start_kwin us,de` two layouts, US
# active first; without an argument it types US. Exports ZEM_KWIN_LAYOUT, the layouts it has. Returns 1, with the reason on standard error, when
# KWin is not installed or does not start.
start_kwin() {
  local layout="${1:-us}"
  local binary
  binary="$(command -v kwin_wayland)" || { echo "kwin_wayland is not installed" >&2; return 1; }
  command -v dbus-daemon >/dev/null || { echo "dbus-daemon is not installed" >&2; return 1; }
  local runtime
  runtime="$(mktemp -d /tmp/zem-kwin.XXXXXX)"
  chmod 0700 "$runtime"
  mkdir "$runtime/bin" "$runtime/.config"
  cp "$binary" "$runtime/bin/kwin_wayland"
  printf '[Layout]\nLayoutList=%s\nUse=true\n' "$layout" >"$runtime/.config/kxkbrc"
  dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$runtime/bus" 4>"$runtime/bus-pid" ||
    { echo "the D-Bus session bus did not start" >&2; return 1; }
  ZEM_KWIN_BUS_PID="$(cat "$runtime/bus-pid")"
  export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$runtime/bus")"
  env -i PATH=/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime" \
    DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" KWIN_COMPOSE=O2 LIBGL_ALWAYS_SOFTWARE=1 \
    KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
    QT_QPA_PLATFORM=wayland XKB_DEFAULT_LAYOUT=us \
    "$runtime/bin/kwin_wayland" --virtual --width 1280 --height 800 --xwayland --socket wayland-zem \
    "sh -c 'echo \"\$DISPLAY \$XAUTHORITY\" > $runtime/x-display'" >"$runtime/kwin.log" 2>&1 &
  ZEM_KWIN_PID=$!
  ZEM_KWIN_RUNTIME="$runtime"
  trap 'kill "$ZEM_KWIN_PID" "$ZEM_KWIN_BUS_PID" 2>/dev/null || true' EXIT
  for _ in $(seq 1 400); do
    [ -S "$runtime/wayland-zem" ] && [ -s "$runtime/x-display" ] && break
    kill -0 "$ZEM_KWIN_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -S "$runtime/wayland-zem" ] || [ ! -s "$runtime/x-display" ] ||
    ! kill -0 "$ZEM_KWIN_PID" 2>/dev/null; then
    echo "KWin did not start; its log:" >&2
    sed 's/^/  /' "$runtime/kwin.log" >&2
    return 1
  fi
  export WAYLAND_DISPLAY="$runtime/wayland-zem"
  read -r display xauthority <"$runtime/x-display"
  export DISPLAY="$display"
  [ -n "${xauthority:-}" ] && export XAUTHORITY="$xauthority"
  export ZEM_KWIN_RUNTIME
  export ZEM_KWIN_LAYOUT="$layout"
  return 0
}

# start_mutter starts a headless mutter (GNOME's compositor, --virtual-monitor 1280x1024) with
# XWayland, a D-Bus session bus of its own and PipeWire with WirePlumber (its ScreenCast streams
# need them), exports WAYLAND_DISPLAY, DISPLAY, XAUTHORITY, DBUS_SESSION_BUS_ADDRESS and
# PIPEWIRE_RUNTIME_DIR,
# and stops them all when the script exits. mutter's RemoteDesktop and ScreenCast interfaces are
# then on that bus, as the GNOME portal backend finds them. Returns 1, with the reason on standard
# error, when mutter is not installed or does not start.
start_mutter() {
  command -v mutter >/dev/null || { echo "mutter is not installed" >&2; return 1; }
  command -v dbus-daemon >/dev/null || { echo "dbus-daemon is not installed" >&2; return 1; }
  command -v pipewire >/dev/null || { echo "pipewire is not installed" >&2; return 1; }
  local runtime
  runtime="$(mktemp -d /tmp/zem-mutter.XXXXXX)"
  chmod 0700 "$runtime"
  dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$runtime/bus" 4>"$runtime/bus-pid" ||
    { echo "the D-Bus session bus did not start" >&2; return 1; }
  ZEM_MUTTER_PIDS="$(cat "$runtime/bus-pid")"
  trap 'kill $ZEM_MUTTER_PIDS 2>/dev/null || true' EXIT
  export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$runtime/bus")"
  local base=(env -i PATH=/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime"
    DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" XKB_DEFAULT_LAYOUT=us)
  "${base[@]}" pipewire >"$runtime/pipewire.log" 2>&1 &
  ZEM_MUTTER_PIDS="$ZEM_MUTTER_PIDS $!"
  for _ in $(seq 1 100); do [ -S "$runtime/pipewire-0" ] && break; sleep 0.05; done
  if command -v wireplumber >/dev/null; then
    "${base[@]}" wireplumber >"$runtime/wireplumber.log" 2>&1 &
    ZEM_MUTTER_PIDS="$ZEM_MUTTER_PIDS $!"
  fi
  # mutter runs the command after -- once it is up, and ends when it ends: it tells where XWayland
  # listens and stays while mutter does.
  "${base[@]}" mutter --headless --virtual-monitor 1280x1024 --wayland-display wayland-zem \
    -- sh -c "echo \"\$DISPLAY \$XAUTHORITY\" > $runtime/x-display; while kill -0 \$PPID; do sleep 1; done" \
    >"$runtime/mutter.log" 2>&1 &
  ZEM_MUTTER_PIDS="$ZEM_MUTTER_PIDS $!"
  local mutter=$!
  for _ in $(seq 1 400); do
    [ -S "$runtime/wayland-zem" ] && [ -s "$runtime/x-display" ] && break
    kill -0 "$mutter" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -S "$runtime/wayland-zem" ] || ! kill -0 "$mutter" 2>/dev/null; then
    echo "mutter did not start; its log:" >&2
    sed 's/^/  /' "$runtime/mutter.log" >&2
    return 1
  fi
  export WAYLAND_DISPLAY="$runtime/wayland-zem"
  local display xauthority
  read -r display xauthority <"$runtime/x-display"
  export DISPLAY="$display"
  [ -n "${xauthority:-}" ] && export XAUTHORITY="$xauthority"
  export PIPEWIRE_RUNTIME_DIR="$runtime"
  export ZEM_MUTTER_RUNTIME="$runtime"
  return 0
}
