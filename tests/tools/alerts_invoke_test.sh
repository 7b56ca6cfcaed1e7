#!/bin/sh
# The alert commands through quillmar-invoke on a private session bus and X
# display (run under tools/with-x-display and dbus-run-session): the card queue, a
# notification shown by dunst and clicked with dunstctl, and presence
# against a fake chat-app socket.
#   alerts_invoke_test.sh QUILLMAR_INVOKE FAKE_DISCORD
set -u
tool="$1"
fake_discord="$2"
work=$(mktemp -d)
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME TMPDIR TMP TEMP
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Waits up to 20 s for a command to succeed.
wait_for() {
  i=0
  while ! "$@" >/dev/null 2>&1; do
    i=$((i + 1))
    [ "$i" -gt 200 ] && return 1
    sleep 0.1
  done
}

invoke() { "$tool" --setting master.address=127.0.0.1:1 "$@" 2>/dev/null; }

# ---- the card queue: cards before the page listens come back with their chime
out=$(invoke show_alert_popup '{"card":{"eventId":"a","game":"spearhead","address":"10.0.0.1:12203","hostname":"Omaha","count":2},"sound":true}' \
  --then main show_alert_popup '{"card":{"eventId":"b","game":"spearhead","address":"10.0.0.2:12203","hostname":"Utah","count":1,"title":null,"detail":"dm/mohdm6"},"sound":true}' \
  --then alert-popup alert_popup_ready '{}')
want='{"resolve":true}
{"resolve":true}
{"resolve":[{"eventId":"a","game":"spearhead","address":"10.0.0.1:12203","hostname":"Omaha","count":2,"title":null,"detail":null,"chime":true},{"eventId":"b","game":"spearhead","address":"10.0.0.2:12203","hostname":"Utah","count":1,"title":null,"detail":"dm/mohdm6","chime":false}]}'
[ "$out" = "$want" ] || fail "card queue: $out"

# ---- notifications shown by dunst and clicked with dunstctl
if command -v dunst >/dev/null && command -v dunstctl >/dev/null && [ -n "${DISPLAY:-}" ]; then
  dunst -config /dev/null >"$work/dunst.log" 2>&1 &
  pids="$pids $!"
  if ! wait_for dunstctl is-paused; then
    fail "dunst did not start"
  else
    invoke --linger-ms 8000 send_player_notification \
      '{"eventId":"ev-1","hostname":"<Omaha & Co>","count":2,"detail":null,"sound":true}' >"$work/notify.out" &
    pids="$pids $!"
    wait_for grep -q '"resolve":null' "$work/notify.out" || fail "the notification was not shown: $(cat "$work/notify.out")"
    wait_for sh -c "dunstctl count displayed | grep -qx 1" || fail "dunst shows no notification"
    dunstctl action 0
    if ! wait_for grep -q 'player-alert-open' "$work/notify.out"; then
      fail "the click did not come back: $(cat "$work/notify.out")"
    fi
    grep -q '{"event":"quillmar://player-alert-open","payload":{"eventId":"ev-1","join":false}}' "$work/notify.out" ||
      fail "click line: $(cat "$work/notify.out")"
  fi
else
  echo "dunst or a display is missing: the notification check is skipped"
fi

# ---- presence against a fake chat-app socket
fifo="$work/discord.in"
mkfifo "$fifo"
"$fake_discord" "$XDG_RUNTIME_DIR/discord-ipc-0" <"$fifo" >"$work/discord.out" 2>"$work/discord.err" &
pids="$pids $!"
exec 3>"$fifo"
wait_for grep -q listening "$work/discord.err" || fail "the fake chat app did not start"
out=$(invoke --setting discord.client_id=1234567890123456789 discord_running)
[ "$out" = '{"resolve":true}' ] || fail "discord_running: $out"
# A build without an application identifier has no presence: the app's
# socket is not even looked at.
out=$(invoke --setting discord.client_id= discord_running)
[ "$out" = '{"resolve":false}' ] || fail "discord_running without an identifier: $out"
out=$(invoke --setting discord.client_id=1234567890123456789 --start-playing spearhead "  Omaha   Beach " \
  --linger-ms 3000 set_discord_presence '{"enabled":true}')
[ "$out" = '{"resolve":null}' ] || fail "set_discord_presence: $out"
grep -q '"op":0,"body":"{\\"client_id\\":\\"1234567890123456789\\",\\"v\\":1}"' "$work/discord.out" ||
  fail "no handshake: $(cat "$work/discord.out")"
grep -q 'Playing Spearhead' "$work/discord.out" && grep -q '\\"state\\":\\"Omaha Beach\\"' "$work/discord.out" ||
  fail "no activity: $(cat "$work/discord.out")"
# Switched off (the default), nothing is sent.
lines=$(wc -l <"$work/discord.out")
invoke --setting discord.client_id=1234567890123456789 --start-playing spearhead "Omaha" --linger-ms 500 \
  set_discord_presence '{"enabled":false}' >/dev/null
[ "$(wc -l <"$work/discord.out")" = "$lines" ] || fail "a connection was made while switched off"
exec 3>&-
rm -f "$XDG_RUNTIME_DIR/discord-ipc-0"
out=$(invoke --setting discord.client_id=1234567890123456789 discord_running)
[ "$out" = '{"resolve":false}' ] || fail "discord_running without the app: $out"

[ "$failures" -eq 0 ] || exit 1
echo "alerts through quillmar-invoke: all passed"
