#!/bin/sh
# The Secret Service store against a locked keyring (run under
# dbus-run-session): unlocking goes through the desktop's prompt, played by
# GCR's mock prompter, which takes longer than an ordinary keyring call may
# (6 s against 5 s), so the store must wait for the player's answer rather
# than cancel it. An unlocked keyring keeps and gives the password; a
# dismissed prompt leaves it locked and the store says so.
#   locked_keyring_test.sh KEYRING_PROBE KEYRING_PROMPTER
set -eu
probe=$1
prompter=$2
fail() { echo "FAIL: $*"; exit 1; }
run_dir=$(mktemp -d)
fifo="$run_dir/prompter.in"
mkfifo "$fifo"
# Three prompts: the store's unlock, the look-up's unlock, then one dismissed.
# The keyring's password is the line start_keyring.sh gives the daemon,
# with its line feed.
nl='
'
"$prompter" 6000 "ok:throwaway$nl" "ok:throwaway$nl" cancel < "$fifo" > "$run_dir/prompter.name" &
prompter_pid=$!
exec 3> "$fifo"
i=0
until [ -s "$run_dir/prompter.name" ]; do
  kill -0 "$prompter_pid" 2>/dev/null || { wait "$prompter_pid" || exit $?; }
  i=$((i + 1)); [ $i -lt 100 ] || fail "the prompter never started"; sleep 0.1
done
GNOME_KEYRING_TEST_PROMPTER=$(cat "$run_dir/prompter.name")
export GNOME_KEYRING_TEST_PROMPTER
. "$(dirname "$0")/start_keyring.sh"
trap 'exec 3>&-; kill "$prompter_pid" 2>/dev/null; kill "$daemon_pid" 2>/dev/null || true; rm -rf "$home" "$run_dir"' EXIT

lock() {
  dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login >/dev/null ||
    fail "could not lock the keyring"
}
address=127.0.0.1:12203
password='s3cret!pw'

lock
got=$(printf '%s\n' "$password" | "$probe" set "$address" || true)
[ "$got" = ok ] || fail "set on a locked keyring: $got"
lock
got=$("$probe" get "$address" || true)
[ "$got" = "$password" ] || fail "get on a locked keyring: $got"
lock
got=$(printf '%s\n' "$password" | "$probe" set "$address" || true)
[ "$got" = "failed: the keyring stayed locked" ] || fail "a dismissed prompt: $got"
echo "locked keyring check passed"
