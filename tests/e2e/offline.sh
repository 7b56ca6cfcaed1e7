#!/bin/sh
# Runs the given command in a network namespace of its own with loopback
# alone: a name look-up or a connection off this machine fails at once, as
# with no network at all. It runs in a process namespace of its own too, so
# the player's build (which takes no test settings) sees only the processes
# of this run when it looks for a running game. Exit 77 (skipped) where
# these unprivileged namespaces cannot be made.
if ! unshare -rn --pid --fork --mount-proc sh -c 'ip link set lo up' 2>/dev/null; then
  echo "no network and process namespaces with loopback can be made here: skipped"
  exit 77
fi
exec unshare -rn --pid --fork --mount-proc sh -c 'ip link set lo up && exec "$@"' offline "$@"
