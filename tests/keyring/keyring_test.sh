#!/bin/sh
# The Secret Service store against a real keyring: a GNOME Keyring daemon,
# unlocked with a throwaway password, on a private session bus with no
# service folders (run under dbus-run-session). Store a password, look it
# up from a fresh process and with secret-tool, then delete it twice.
#   keyring_test.sh KEYRING_PROBE
set -eu
probe=$1
command -v gnome-keyring-daemon >/dev/null 2>&1 || { echo "no gnome-keyring-daemon"; exit 77; }
command -v secret-tool >/dev/null 2>&1 || { echo "no secret-tool"; exit 77; }
home=$(mktemp -d)
trap 'kill "$daemon_pid" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'throwaway\n' | gnome-keyring-daemon --unlock --components=secrets)"
daemon_pid=${GNOME_KEYRING_PID:-}
# The daemon owns the name once it answers.
i=0
until [ "$("$probe" reachable)" = reachable ]; do
  i=$((i + 1))
  [ $i -lt 100 ] || { echo "the keyring never came up"; exit 1; }
  sleep 0.1
done

address=127.0.0.1:12203
password='s3cret!pw'
fail() { echo "FAIL: $*"; exit 1; }

[ "$(printf '%s\n' "$password" | "$probe" set "$address")" = ok ] || fail "set"
[ "$("$probe" get "$address")" = "$password" ] || fail "get from a fresh process"
[ "$(secret-tool lookup service 'Quillmar RCON' user "$address")" = "$password" ] || fail "secret-tool lookup"
label=$(secret-tool search --all service 'Quillmar RCON' user "$address" 2>&1 | sed -n 's/^label = //p')
[ "$label" = "Quillmar RCON password for $address" ] || fail "label: $label"
secret-tool search --all service 'Quillmar RCON' user "$address" 2>&1 | grep -q "attribute.user = $address" || fail "attributes"
[ "$("$probe" get 127.0.0.1:1 || true)" = absent ] || fail "an address never stored reads absent"
[ "$("$probe" remove "$address")" = ok ] || fail "remove"
[ "$("$probe" remove "$address" || true)" = absent ] || fail "remove twice"
[ "$("$probe" get "$address" || true)" = absent ] || fail "get after remove"
# The label and the attributes never hold the password.
printf '%s\n' "$password" | "$probe" set "$address" >/dev/null
if secret-tool search --all service 'Quillmar RCON' user "$address" 2>/dev/null | grep -v '^secret = ' | grep -q "$password"; then
  fail "the password shows outside the secret"
fi
echo "keyring check passed"
