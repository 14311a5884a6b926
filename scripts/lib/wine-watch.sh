# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by test.sh: a watch over the run's wineserver.
#
# Wine 8's server can die on an assertion in its socket polling ("server/sock.c: complete_async_poll:
# Assertion `output->count == signaled_count' failed"), seen once in a full run with four socket-heavy
# test programs at once. No Windows program can cause that on Windows: it is Wine's fault. Every Wine
# process tied to the dead server then hangs, each until its test's timeout (ten minutes), and the run
# fails. The watch sees the server go, ends at once the Wine processes of the run's prefix that were
# tied to it, and leaves a mark; the runner then runs the failed tests once more on a new server and
# says so. A run whose server lives is not touched.

# process_alive PID: the process exists and is not a zombie.
process_alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# wine_processes_of PREFIX: the Wine processes (programs and Wine's own services, not a server)
# running in PREFIX. The prefix is a folder of this run's build, so each of them is one of ours.
wine_processes_of() {
  local prefix=$1 dir pid exe
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    exe=$(readlink "$dir/exe" 2>/dev/null) || continue
    case $exe in */wineserver*) continue ;; */wine*) ;; *) continue ;; esac
    tr '\0' '\n' <"$dir/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" && echo "$pid"
  done
}

# watch_wineserver SERVER_PID PREFIX MARK: waits while the server lives. When it dies, writes MARK and
# ends the Wine processes of PREFIX that started before that was seen. Runs in the background; the
# runner ends the watch (by its pid) before it ends the server itself.
watch_wineserver() {
  local server=$1 prefix=$2 mark=$3 pid
  while process_alive "$server"; do sleep 1; done
  echo "test.sh: Wine's server (pid $server) died during the run; ending the Wine processes tied to it" >&2
  : >"$mark"
  for pid in $(wine_processes_of "$prefix"); do
    kill -KILL "$pid" 2>/dev/null || true
  done
}
