#!/bin/sh
# Runs a command with a GNOME Keyring daemon on the session bus (under
# dbus-run-session with tests/keyring/session.conf): the program's
# end-to-end runs that keep RCON passwords use the system's keyring as a
# player's desktop does.
#   with_keyring.sh COMMAND ARGS...
set -u
. "$(dirname "$0")/../keyring/start_keyring.sh"
"$@"
