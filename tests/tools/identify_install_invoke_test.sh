#!/bin/sh
# identify_install through quillmar-invoke: a fixture game folder answers its
# installation; a path that is not a folder rejects with the path as typed.
set -u
tool="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME
failures=0

game="$home/Game Folder"
mkdir -p "$game/main" "$game/maintt"
printf 'not a known build' > "$game/MOHAA.exe"
root=$(cd "$game" && pwd -P)
digest=$(sha256sum "$game/MOHAA.exe" | cut -d' ' -f1)

check() {  # check STATUS OUTPUT ARGS...
  want_status="$1"; want_output="$2"; shift 2
  output=$("$tool" "$@" 2>/dev/null); status=$?
  if [ "$status" != "$want_status" ] || [ "$output" != "$want_output" ]; then
    echo "FAIL: quillmar-invoke $*"
    echo "  status $status, wanted $want_status"
    echo "  output: $output"
    echo "  wanted: $want_output"
    failures=$((failures + 1))
  fi
}

check 0 '{"resolve":{"root":"'"$root"'","products":["allied_assault","breakthrough"],"playable":["allied_assault","breakthrough"],"binaries":[{"path":"'"$root"'/MOHAA.exe","sha256":"'"$digest"'","known_version":null}],"identification":{"method":"recognized_binary_unknown_hashes"}}}' \
  identify_install '{"path":"'"$game"'"}'
check 1 '{"reject":"install path is not a directory: '"$game"'/MOHAA.exe"}' \
  identify_install '{"path":"'"$game"'/MOHAA.exe"}'

[ "$failures" -eq 0 ]
