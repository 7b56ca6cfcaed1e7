#!/bin/sh
# The Secret Service store against a real keyring: a GNOME Keyring daemon,
# unlocked with a throwaway password, on a private session bus with no
# service folders (run under dbus-run-session). Store a password, look it
# up from a fresh process and with secret-tool, then delete it twice.
#   keyring_test.sh KEYRING_PROBE
set -eu
probe=$1
. "$(dirname "$0")/start_keyring.sh"
[ "$("$probe" reachable)" = reachable ] || { echo "FAIL: the store does not see the keyring"; exit 1; }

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
# A keyring whose login collection is gone refuses in words, not in D-Bus terms.
dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets/collection/login \
  org.freedesktop.Secret.Collection.Delete >/dev/null || fail "deleting the login collection"
said=$(printf '%s\n' "$password" | "$probe" set "$address" || true)
[ "$said" = "failed: the keyring has no login collection" ] || fail "a keyring without its login collection: $said"
echo "keyring check passed"
