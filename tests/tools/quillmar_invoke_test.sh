#!/bin/sh
# Drives commands through quillmar-invoke as later checks do: exit status,
# output lines and the exact rejection texts.
set -u
tool="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME
failures=0

expect() {  # expect STATUS OUTPUT -- ARGS...
  want_status="$1"; want_output="$2"; shift 3
  # The build's master is a real one: each run is pointed at loopback.
  output=$("$tool" --setting master.address=127.0.0.1:1 "$@" 2>/dev/null); status=$?
  if [ "$status" != "$want_status" ] || [ "$output" != "$want_output" ]; then
    echo "FAIL: quillmar-invoke $*"
    echo "  status $status, wanted $want_status"
    echo "  output: $output"
    echo "  wanted: $want_output"
    failures=$((failures + 1))
  fi
}

expect 0 '{"resolve":true}' -- popup_supported '{}'
expect 0 '{"resolve":true}' -- popup_supported
# No analytics client and no stored choice in a fresh home.
expect 0 '{"resolve":{"available":false,"shared":false}}' -- telemetry_status '{}'
expect 0 '{"resolve":null}' -- cancel_quillmar_update '{}'
# A name the window may not call, or that the program does not have, is
# refused by the access check before the dispatcher.
expect 1 '{"reject":"Command no_such_command not allowed by ACL"}' -- no_such_command '{}'
expect 1 '{"reject":"Command Track_event not allowed by ACL"}' -- Track_event '{}'
expect 1 '{"reject":"Command alert_popup_ready not allowed by ACL"}' -- alert_popup_ready '{}'
expect 1 '{"reject":"Command preview_join not allowed by ACL"}' -- --window alert-popup preview_join '{}'
expect 0 '{"resolve":[]}' -- --window alert-popup alert_popup_ready '{}'
expect 1 '{"reject":"invalid args `path` for command `select_engine`: command select_engine missing required key path"}' -- select_engine '{}'
expect 1 '{"reject":"invalid args `queryPort` for command `check_server`: invalid value: integer `70000`, expected u16"}' -- \
  check_server '{"session":["/g","original","spearhead"],"address":"192.0.2.1:12203","queryPort":70000}'
# A channel argument reaches the command as a channel of the page.
expect 1 '{"reject":{"detail":"install path is not a directory: /g","kind":"game_unavailable"}}' -- \
  browse_servers '{"session":["/g","original","spearhead"],"onProgress":{"__channel":"progress"}}'
expect 1 '{"reject":"invalid channel reference: 5"}' -- \
  browse_servers '{"session":["/g","original","spearhead"],"onProgress":5}'
expect 1 '{"reject":{"detail":"install path is not a directory: /g","kind":"game_unavailable"}}' -- \
  --cancel-after-ms 5 cancel_reborn_install '{}' browse_servers '{"session":["/g","original","spearhead"],"onProgress":{"__channel":"p"}}'
# Usage errors.
expect 2 '' -- --window side popup_supported '{}'
expect 2 '' -- --setting no.such=1 popup_supported '{}'
expect 2 '' -- popup_supported 'not json'
expect 2 '' --
expect 2 '' -- --no-such-option popup_supported '{}'

# Asked for, the usage is no error: standard output, status 0.
for flag in --help -h; do
  help=$("$tool" "$flag" 2>"$home/help.err"); status=$?
  case "$help" in
    "usage: quillmar-invoke "*) ;;
    *) echo "FAIL: $flag printed: $help"; failures=$((failures + 1)) ;;
  esac
  [ "$status" = 0 ] || { echo "FAIL: $flag exited $status"; failures=$((failures + 1)); }
  [ -s "$home/help.err" ] && { echo "FAIL: $flag wrote to standard error"; failures=$((failures + 1)); }
done
expect 0 '{"resolve":true}' -- --setting master.address=127.0.0.1:28900 --setting analytics.key= popup_supported '{}'

settings=$("$tool" --list-settings)
for name in master.address master.key.mohaa master.key.mohaas master.key.mohaab analytics.address \
    analytics.key update.manifest update.pubkey discord.client_id hosts.mohdb hosts.code_api openmohaa.page \
    hosts.reborn reborn.commit reborn.aa.size reborn.aa.sha256 reborn.aa_sh.size reborn.aa_sh.sha256 \
    reborn.aa_bt.size reborn.aa_bt.sha256 reborn.aa_sh_bt.size reborn.aa_sh_bt.sha256 reborn.program.mohaa \
    reborn.program.spearhead reborn.program.breakthrough; do
  if ! printf '%s\n' "$settings" | grep -q "^$name="; then
    echo "FAIL: --list-settings lacks $name"
    failures=$((failures + 1))
  fi
done

# The sharing choice survives the run in "telemetry.json".
expect 0 '{"resolve":{"available":false,"shared":false}}' -- set_telemetry_shared '{"shared":false}'
expect 0 '{"resolve":{"available":false,"shared":false}}' -- telemetry_status '{}'
if [ "$(cat "$home/.config/org.quillmar.launcher/telemetry.json")" != '{
  "shared": false
}' ]; then
  echo "FAIL: telemetry.json does not say that sharing is off"
  failures=$((failures + 1))
fi
expect 1 '{"reject":"invalid args `event` for command `track_event`: 3 is not an alert threshold"}' -- \
  track_event '{"event":{"event":"alert_watch_added","threshold":3}}'
expect 0 '{"resolve":null}' -- track_event '{"event":["setup_folder_rejected","typed","unreadable"]}'

# --then: each command after the one before answered, in one process; every
# command's lines end in its own answer; the status is the last command's.
expect 1 '{"resolve":true}
{"reject":"Command alert_popup_ready not allowed by ACL"}' -- popup_supported --then main alert_popup_ready '{}'
expect 0 '{"resolve":[]}
{"resolve":true}' -- --window alert-popup alert_popup_ready '{}' --then main popup_supported '{}'
analytics="--setting analytics.address=http://127.0.0.1:1 --setting analytics.key=testkey"
# shellcheck disable=SC2086
expect 0 '{"resolve":{"available":true,"shared":true}}
{"resolve":{"available":true,"shared":true}}
{"resolve":{"available":true,"shared":false}}
{"resolve":{"available":true,"shared":false}}' -- $analytics set_telemetry_shared '{"shared":true}' \
  --then main telemetry_status '{}' --then main set_telemetry_shared '{"shared":false}' --then main telemetry_status '{}'
# Every argument is read before anything runs.
expect 2 '' -- popup_supported '{}' --then main telemetry_status 'not json'
expect 2 '' -- popup_supported '{}' --then side telemetry_status '{}'
expect 2 '' -- popup_supported '{}' --then main telemetry_status

# --folder-answer takes a folder, none or drop; no command of this build
# opens a folder dialog, so the runs print only their answers.
for answer in none drop "$home/Game Folder" relative/folder; do
  expect 0 '{"resolve":true}' -- --folder-answer "$answer" popup_supported '{}'
done
expect 2 '' -- --folder-answer '' popup_supported '{}'
expect 2 '' -- popup_supported '{}' --folder-answer

# A log folder that cannot be made: the log falls back to standard error and
# standard output holds only the answers.
: > "$home/state-is-a-file"
out=$(NO_COLOR=1 XDG_STATE_HOME="$home/state-is-a-file" "$tool" set_telemetry_shared '{"shared":false}' \
  --then main telemetry_status '{}' 2>"$home/stderr")
if [ "$out" != '{"resolve":{"available":false,"shared":false}}
{"resolve":{"available":false,"shared":false}}' ] \
    || ! grep -q 'WARN quillmar_app::logs: persistent app logging is unavailable' "$home/stderr" \
    || ! grep -q 'INFO quillmar_app::telemetry::commands: telemetry choice changed shared=false' "$home/stderr"; then
  echo "FAIL: with no log folder, standard output is not only the answers, or the log is not on standard error"
  echo "  output: $out"
  echo "  error: $(cat "$home/stderr")"
  failures=$((failures + 1))
fi

[ "$failures" = 0 ] || exit 1
echo "quillmar-invoke: all cases pass"
