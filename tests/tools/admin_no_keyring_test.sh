#!/bin/sh
# The admin commands where no keyring can keep a password: first on a
# private session bus with no Secret Service on it (run under
# dbus-run-session), then with no session bus at all. Adding still lists
# the server, says that its password lasts only for this run, and the
# overview says "memory"; removing it, or an address never added,
# succeeds, since nothing was stored.
#   admin_no_keyring_test.sh QUILLMAR_INVOKE FAKE_RCON_SERVER
set -u
tool=$1
fake=$2
home=$(mktemp -d)
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
password='s3cret!pw'
fifo="$home/fake.in"
mkfifo "$fifo"
"$fake" "$password" 240 < "$fifo" > "$home/fake.port" &
fake_pid=$!
exec 3> "$fifo"
trap 'exec 3>&-; kill "$fake_pid" 2>/dev/null; rm -rf "$home"' EXIT
i=0
until [ -s "$home/fake.port" ]; do
  i=$((i + 1)); [ $i -lt 100 ] || { echo "the fake never listened"; exit 1; }; sleep 0.1
done
address="127.0.0.1:$(cat "$home/fake.port")"
failures=0
run() {  # run NAME EXPECTED_LAST_LINE ARGS...
  name=$1; want=$2; shift 2
  "$tool" --setting master.address=127.0.0.1:1 "$@" > "$home/$name.out" 2> "$home/$name.err"
  got=$(tail -n 1 "$home/$name.out")
  if [ "$got" != "$want" ]; then
    echo "FAIL: $name"; echo "  got:    $got"; echo "  wanted: $want"
    failures=$((failures + 1))
  fi
}
not_kept='The system keyring did not keep the password (no keyring service is running on this desktop), so Quillmar keeps it only until it closes and will ask for it again.'

check() {  # check WHERE: one round of add, overview, status in a later run, remove
  where=$1
  run "add_$where" '{"resolve":{"address":"'"$address"'","name":"Fake ^2Admin Server","notice":"'"$not_kept"'"}}' \
    add_admin_server '{"address":"'"$address"'","password":"'"$password"'"}'
  run "overview_$where" '{"resolve":{"servers":[{"address":"'"$address"'","name":"Fake ^2Admin Server"}],"vault":"memory","notice":null}}' \
    admin_servers '{}'
  run "later_$where" '{"reject":{"message":"Quillmar needs this server'"'"'s RCON password again.","reason":"needs_password"}}' \
    admin_status '{"address":"'"$address"'"}'
  run "remove_$where" '{"resolve":null}' remove_admin_server '{"address":"'"$address"'"}'
  run "remove_unknown_$where" '{"resolve":null}' remove_admin_server '{"address":"127.0.0.1:1"}'
  run "empty_$where" '{"resolve":{"servers":[],"vault":"memory","notice":null}}' admin_servers '{}'
}

# A bus without the service: nothing owns or can start org.freedesktop.secrets.
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  check bus
else
  echo "no private session bus: only the run without a bus"
fi
# No bus at all.
(
  unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
  check no_bus
  exit "$failures"
) || failures=$((failures + $?))

[ "$failures" -eq 0 ] || exit 1
echo "admin commands without a keyring passed"
