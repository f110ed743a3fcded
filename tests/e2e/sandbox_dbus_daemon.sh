#!/usr/bin/env bash
# The sandbox's session bus daemon: dbus-daemon without the one warning every sandbox gives. Run
# as root it raises its descriptor limit to 65536, which the hard limit here refuses; the bus of
# one test needs nowhere near that many. Every other line of its error output passes.
set -euo pipefail

# The filter keeps only its standard streams: holding the pipe on which the daemon tells its
# address would keep dbus-run-session waiting for the end of it.
filter() {
  local fd
  for fd in /proc/$BASHPID/fd/*; do
    fd=${fd##*/}
    [ "$fd" -le 2 ] || eval "exec $fd>&-"
  done
  exec grep --line-buffered -v 'Failed to set fd limit to 65536: Operation not permitted'
}
exec dbus-daemon "$@" 2> >(filter >&2)
