#!/bin/sh
# records-cli reads the moh-db pages: a compact re-write in declaration order
# (unknown keys dropped, absent optionals as null), or the reader's text.
set -u
tool="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {  # type, input, wanted output, wanted status
  printf '%s' "$2" > "$work/in.json"
  output=$("$tool" read "$1" "$work/in.json"); status=$?
  [ "$output" = "$3" ] && [ "$status" = "$4" ] || {
    echo "FAIL: $1 $2"; echo "  got ($status): $output"; echo "  want ($4): $3"; failures=$((failures + 1)); }
}

check BrowseMapPage '{"totalElements": 2, "content": [{"vid": 9, "nid": 7, "x": [1], "rating": 4}]}' \
  '{"content":[{"nid":7,"vid":9,"title":null,"mapName":null,"mapCreator":null,"mapDescription":null,"mapsTheme":null,"featureModes":null,"mapSize":null,"mapFileTested":null,"downloads":null,"images":null,"added":null,"rating":4.0,"mapFile":null,"downloadLink":null}],"totalElements":2,"last":null}' 0
check BrowseModPage '{"content": [{"nid": 1, "vid": 2, "pk3File": {}}], "totalElements": 1, "last": true}' \
  '{"content":[{"nid":1,"vid":2,"title":null,"modName":null,"modCreator":null,"shortDescription":null,"modDescription":null,"modInstall":null,"modRequires":null,"modVersion":null,"typeOfMod":null,"downloads":null,"images":null,"added":null,"rating":null,"file":null,"downloadLink":null,"pk3File":{"filename":null,"filesize":null,"downloadLink":null},"pk3DownloadLink":null}],"totalElements":1,"last":true}' 0
check SearchPage '{"content": [[4, "dm/a", null, null, null, null]], "totalElements": 1}' \
  '{"content":[{"nid":4,"mapName":"dm/a","mapFileTested":null,"downloads":null,"mapFile":null,"downloadLink":null}],"totalElements":1}' 0
check BrowseMapPage '{"content": [{"nid": 7}], "totalElements": 1}' 'missing field `vid` at line 1 column 23' 1
check SearchPage '{"content": [], "totalElements": -1}' 'invalid value: integer `-1`, expected usize at line 1 column 35' 1

[ "$failures" -eq 0 ]
