# Sourced by the Windows scripts: a private Wine prefix and a wineserver that stays up between
# program starts.
#
#   start_wine <prefix>    creates the prefix once (wineboot -i) and starts a persistent wineserver
#   stop_wine              stops it (the caller's exit trap calls it)
#   wine_run <secs> exe…   runs a Windows program with a time limit; its exit status passes through
#
# A crash must not wait in the debugger, and the .NET and HTML engines are never needed.
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=;mshtml="

wine_run() {
  local limit=$1
  shift
  timeout --kill-after=5 "$limit" wine "$@"
}

stop_wine() {
  # Stopping the server prints a long trace; it goes to a file.
  timeout 30 wineserver -k >>"$WINEPREFIX/wineserver.log" 2>&1 || true
}

start_wine() {
  export WINEPREFIX=$1
  mkdir -p "$WINEPREFIX"
  if [ ! -e "$WINEPREFIX/system.reg" ]; then
    timeout 120 wineboot -i >"$WINEPREFIX/wineboot.log" 2>&1 || {
      echo "wineboot failed; see $WINEPREFIX/wineboot.log" >&2
      return 1
    }
    timeout 60 wineserver -w || true
  fi
  (wineserver -p -f >>"$WINEPREFIX/wineserver.log" 2>&1 &)
}
