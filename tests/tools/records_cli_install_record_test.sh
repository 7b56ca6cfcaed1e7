#!/bin/sh
# records-cli re-writes the install record byte for byte, reads a sparse one
# with its defaults, and refuses a malformed one with the reader's text.
set -u
tool="$1"
data="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

for name in two-items.json empty.json; do
  "$tool" read RecordFile "$data/$name" > "$work/out" || { echo "FAIL: $name refused"; failures=$((failures + 1)); }
  { cat "$data/$name"; printf '\n'; } > "$work/want"
  cmp -s "$work/out" "$work/want" || { echo "FAIL: $name not re-written byte for byte"; failures=$((failures + 1)); }
done

printf '{"items":[{"id":1,"filename":"a.pk3","path":"/a.pk3","sha256":"x","size":1,"installed_at":2,"note":1}],"v":7}' > "$work/sparse.json"
"$tool" read RecordFile "$work/sparse.json" > "$work/out"
grep -q '"kind": "map"' "$work/out" && grep -q '"title": ""' "$work/out" && grep -q '"page_url": null' "$work/out" \
  && grep -q '"v": 7' "$work/out" || { echo "FAIL: sparse record"; cat "$work/out"; failures=$((failures + 1)); }

printf '{"v":1,"items":[{"id":1,"path":"/a","sha256":"x","size":1,"installed_at":2}]}' > "$work/bad.json"
output=$("$tool" read RecordFile "$work/bad.json"); status=$?
case "$output" in
  "missing field \`filename\`"*) ;;
  *) echo "FAIL: malformed record: $output"; failures=$((failures + 1)) ;;
esac
[ "$status" = 1 ] || { echo "FAIL: status $status"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ]
