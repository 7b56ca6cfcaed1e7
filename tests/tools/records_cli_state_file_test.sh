#!/bin/sh
# records-cli re-writes the engine state file byte for byte and refuses a
# malformed one with the reader's text.
set -u
tool="$1"
data="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

for name in original-no-receipts.json reborn-with-receipts.json; do
  "$tool" read StateFile "$data/$name" > "$work/out" || { echo "FAIL: $name refused"; failures=$((failures + 1)); }
  { cat "$data/$name"; printf '\n'; } > "$work/want"
  cmp -s "$work/out" "$work/want" || { echo "FAIL: $name not re-written byte for byte"; failures=$((failures + 1)); }
done

printf '{"format": 1, "original": null}' > "$work/bad.json"
output=$("$tool" read StateFile "$work/bad.json"); status=$?
case "$output" in
  "invalid type: null, expected a map"*) ;;
  *) echo "FAIL: malformed state file: $output"; failures=$((failures + 1)) ;;
esac
[ "$status" = 1 ] || { echo "FAIL: status $status"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ]
