#!/bin/sh
# Runs the given command in a network namespace of its own with loopback
# alone: a name look-up or a connection off this machine fails at once, as
# with no network at all. Exit 77 (skipped) where an unprivileged network
# namespace cannot be made.
if ! unshare -rn sh -c 'ip link set lo up' 2>/dev/null; then
  echo "no network namespace with loopback can be made here: skipped"
  exit 77
fi
exec unshare -rn sh -c 'ip link set lo up && exec "$@"' offline "$@"
