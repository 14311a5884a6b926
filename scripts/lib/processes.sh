# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the scripts that start helper processes of their own.

# end_pid PID [SECONDS]: TERM, up to SECONDS (default 5), then KILL. Only for processes the calling
# script started; an empty PID or one already gone is fine.
end_pid() {
  local pid=$1 i
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for (( i = 0; i < ${2:-5} * 10; i++ )); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
}

# start_xvfb LOG: a private Xvfb on a free display number, in a session of its own. Sets DISPLAY
# and xvfb_pid (the caller ends it with end_pid); returns 1 when no display could be started.
start_xvfb() {
  local log=$1 try i n
  xvfb_pid=""
  for (( try = 0; try < 20; try++ )); do
    n=$(( 100 + RANDOM % 900 ))
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$log" 2>&1 &
    xvfb_pid=$!
    for (( i = 0; i < 100; i++ )); do
      [ -S "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && [ -S "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=":$n"
      return 0
    fi
    end_pid "$xvfb_pid"
    xvfb_pid=""
  done
  return 1
}

# end_wineserver PID: ends the wineserver the calling script started (PID), with -k while it runs,
# so that Wine's own service processes end with it: a server ended by its pid leaves them behind,
# each spinning on its lost connection. A server that exited at once (the prefix had one already,
# not ours to end) is left alone, and so is whatever process has its pid by now (the system hands
# out at most 32768 of them, and a test run goes round that in minutes): only a wineserver of the
# caller's WINEPREFIX is ended.
end_wineserver() {
  local pid=$1 exe
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || return 0
  case $exe in */wineserver*) ;; *) return 0 ;; esac
  tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || return 0
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  end_pid "$pid"
}
