# Sourced by the scripts: start_xvfb starts a virtual X server on a free display and exports
# DISPLAY; start_window_manager NAME starts openbox or icewm on it and waits until it manages
# windows (its process id in ZEM_WM_PID, for tests that hold it up); stop_xvfb ends both. Whatever is still running is stopped when the script exits.
start_xvfb() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -noreset -nolisten tcp >/tmp/zem-xvfb-$n.log 2>&1 &
    ZEM_XVFB_PID=$!
    for _ in $(seq 1 100); do
      [ -e "/tmp/.X11-unix/X${n}" ] && break
      sleep 0.05
    done
    export DISPLAY=":$n"
    trap stop_xvfb EXIT
    return 0
  done
  echo "No free display for Xvfb" >&2
  return 1
}

start_window_manager() {
  case "$1" in
    openbox) openbox --sm-disable >/dev/null 2>&1 & ;;
    icewm) icewm >/dev/null 2>&1 & ;;
    *) echo "Unknown window manager $1" >&2; return 1 ;;
  esac
  export ZEM_WM_PID=$!
  # A manager announces itself on the root window once it has taken over.
  for _ in $(seq 1 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
    sleep 0.05
  done
  echo "The window manager $1 did not start" >&2
  return 1
}

stop_xvfb() {
  [ -n "${ZEM_WM_PID:-}" ] && kill "$ZEM_WM_PID" 2>/dev/null || true
  [ -n "${ZEM_XVFB_PID:-}" ] && kill "$ZEM_XVFB_PID" 2>/dev/null || true
  ZEM_WM_PID=
  ZEM_XVFB_PID=
}
