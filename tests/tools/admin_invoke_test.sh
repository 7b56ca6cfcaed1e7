#!/bin/sh
# The admin commands through quillmar-invoke against a loopback RCON server,
# with passwords in a real keyring (under dbus-run-session): add, status in
# a later run (the password comes from the keyring), actions, remove; the
# keyring holds the password while no file, log or answer does.
#   admin_invoke_test.sh QUILLMAR_INVOKE FAKE_RCON_SERVER
set -u
tool=$1
fake=$2
. "$(dirname "$0")/../keyring/start_keyring.sh"
password='s3cret!pw'
fifo="$home/fake.in"
mkfifo "$fifo"
"$fake" "$password" 240 < "$fifo" > "$home/fake.port" &
fake_pid=$!
exec 3> "$fifo"
trap 'exec 3>&-; kill "$fake_pid" 2>/dev/null; kill "$daemon_pid" 2>/dev/null || true; rm -rf "$home"' EXIT
i=0
until [ -s "$home/fake.port" ]; do
  i=$((i + 1)); [ $i -lt 100 ] || { echo "the fake never listened"; exit 1; }; sleep 0.1
done
port=$(cat "$home/fake.port")
address="127.0.0.1:$port"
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

run add '{"resolve":{"address":"'"$address"'","name":"Fake ^2Admin Server","notice":null}}' \
  add_admin_server '{"address":" '"$address"' ","password":"'"$password"'"}'
run wrong '{"reject":{"message":"The server did not accept this RCON password.","reason":"bad_password"}}' \
  add_admin_server '{"address":"'"$address"'","password":"nope"}'
# A host name is listed as typed and looked up at each exchange; texts that
# name no IPv4 server are refused (these once aborted the program).
run by_name '{"resolve":{"address":"localhost:'"$port"'","name":"Fake ^2Admin Server","notice":null}}' \
  add_admin_server '{"address":"localhost:'"$port"'","password":"'"$password"'"}'
[ "$(secret-tool lookup service 'Quillmar RCON' user "localhost:$port")" = "$password" ] || {
  echo "FAIL: secret-tool does not find the password kept under the name"; failures=$((failures + 1)); }
run remove_by_name '{"resolve":null}' remove_admin_server '{"address":"localhost:'"$port"'"}'
for typed in '127.0.0.1:99999' '[::1]:12203'; do
  run "refused_$typed" '{"reject":{"message":"Quillmar could not find a server at '"$typed"'.","reason":"unknown_server"}}' \
    add_admin_server '{"address":"'"$typed"'","password":"pw"}'
done
[ "$(secret-tool lookup service 'Quillmar RCON' user "$address")" = "$password" ] || {
  echo "FAIL: secret-tool does not find the password"; failures=$((failures + 1)); }

# A later run: the list and the password come from disk and keyring.
run overview '{"resolve":{"servers":[{"address":"'"$address"'","name":"Fake ^2Admin Server"}],"vault":"secret_service","notice":null}}' \
  admin_servers '{}'
run status_kick_status \
  '{"resolve":{"name":"Fake ^2Admin Server","map":"dm/mohdm6","game_type":"Free-For-All","game_type_number":1,"capacity":16,"players":[{"slot":0,"score":12,"ping":48,"name":"Alice"},{"slot":2,"score":0,"ping":null,"name":"<img src=x onerror=alert(1)>"}],"rotation":["dm/mohdm6","dm/mohdm1","obj/obj_team2"],"engine":"open_mohaa","can_message":true,"can_ban":true}}' \
  admin_status '{"address":"'"$address"'"}' \
  --then main admin_action '{"address":"'"$address"'","action":{"kind":"kick","slot":1}}' \
  --then main admin_action '{"address":"'"$address"'","action":{"kind":"message","slot":0,"text":"hello"}}' \
  --then main admin_status '{"address":"'"$address"'"}'
grep -q '{"resolve":"Player 1 kicked\\n"}' "$home/status_kick_status.out" || {
  echo "FAIL: the kick's answer"; cat "$home/status_kick_status.out"; failures=$((failures + 1)); }
run invalid '{"reject":{"message":"The message cannot be sent: it contains '"';'"', which the server cannot take here.","reason":"invalid"}}' \
  admin_action '{"address":"'"$address"'","action":{"kind":"say","text":"a;b"}}'

run remove '{"resolve":null}' remove_admin_server '{"address":"'"$address"'"}'
run remove_again '{"resolve":null}' remove_admin_server '{"address":"'"$address"'"}'
if secret-tool lookup service 'Quillmar RCON' user "$address" >/dev/null 2>&1; then
  echo "FAIL: the password is still in the keyring"; failures=$((failures + 1))
fi
run gone '{"reject":{"message":"This server is not in Admin.","reason":"unknown_server"}}' \
  admin_status '{"address":"'"$address"'"}'

# No file of the program (lists, logs, the outputs of every run) holds it.
if grep -rlF "$password" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" \
    "$home"/*.out "$home"/*.err 2>/dev/null; then
  echo "FAIL: a file holds the password"; failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1
echo "admin commands through quillmar-invoke passed"
