#!/bin/sh
# records-cli reads the small files the program keeps in its data and
# configuration folders (the remembered master lists, the telemetry choice,
# the crash marker): each re-written byte for byte in the program's own
# layout, and a malformed one refused with the reader's text and status 1.
set -u
tool="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

same() {  # same TYPE TEXT: the text, as the program writes it, comes back unchanged
  printf '%s' "$2" > "$work/in.json"
  "$tool" read "$1" "$work/in.json" > "$work/out"; status=$?
  printf '%s\n' "$2" > "$work/want"
  if [ "$status" != 0 ] || ! cmp -s "$work/out" "$work/want"; then
    echo "FAIL: $1 not re-written byte for byte (status $status)"
    echo "  got:  $(cat "$work/out")"
    echo "  want: $2"
    failures=$((failures + 1))
  fi
}

refused() {  # refused TYPE TEXT REASON: the reader's text, status 1
  printf '%s' "$2" > "$work/bad.json"
  output=$("$tool" read "$1" "$work/bad.json"); status=$?
  case "$output" in
    "$3"*) ;;
    *) echo "FAIL: $1 $2: $output"; failures=$((failures + 1)) ;;
  esac
  [ "$status" = 1 ] || { echo "FAIL: $1 $2: status $status"; failures=$((failures + 1)); }
}

# remembered-servers.json: compact, each game's list in the master's order.
same RememberedFile '{"v":1,"games":{"allied_assault":["192.0.2.9:12300","192.0.2.1:12300"],"spearhead":[]}}'
refused RememberedFile '{"v":1,"v":1,"games":{}}' 'duplicate field `v`'
refused RememberedFile '{"v":1,"games":{"quake":[]}}' 'unknown variant `quake`'

# telemetry.json: pretty, two spaces, the identifier only while sharing.
same StoredChoice '{
  "shared": true,
  "installation_id": "0190a6b2-7c1d-4e5f-8a9b-0c1d2e3f4a5b"
}'
same StoredChoice '{
  "shared": false
}'
refused StoredChoice '{"shared":true,"installation_id":"nope"}' 'invalid UUID: nope'
refused StoredChoice '' 'EOF while parsing a value'

# telemetry-crash.json: compact.
same CrashMarker '{"version":"0.1.0","location":"app/telemetry/crash.cpp:102"}'
refused CrashMarker '{"version":"0.1.0"}' 'missing field `location`'

[ "$failures" -eq 0 ]
