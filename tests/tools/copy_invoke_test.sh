#!/bin/sh
# The storage check and the game-folder copy through quillmar-invoke: the
# answers, the progress event lines, a cancel and a second copy while one
# runs (both through --cancel-after-ms).
set -u
tool="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
chmod 755 "$home"
export HOME="$home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME USERPROFILE
failures=0

fail() {
  echo "FAIL: $1"
  shift
  for line in "$@"; do echo "  $line"; done
  failures=$((failures + 1))
}

check() {  # check STATUS OUTPUT ARGS...
  want_status="$1"; want_output="$2"; shift 2
  output=$("$tool" "$@" 2>/dev/null); status=$?
  if [ "$status" != "$want_status" ] || [ "$output" != "$want_output" ]; then
    fail "quillmar-invoke $*" "status $status, wanted $want_status" "output: $output" "wanted: $want_output"
  fi
}

game="$home/MOHAA"
mkdir -p "$game/main"
head -c 1572864 /dev/zero > "$game/main/a.pk3"
head -c 1572864 /dev/zero > "$game/main/b.pk3"
root=$(cd "$game" && pwd -P)

check 0 '{"resolve":{"status":"writable"}}' installation_storage '{"path":"'"$game"'"}'

# A root-owned game folder, checked by a player without rights on it.
if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null; then
  player="$home/player"
  mkdir -p "$player"
  chown 65534:65534 "$player"
  output=$(HOME="$player" setpriv --reuid=65534 --regid=65534 --clear-groups \
    "$tool" installation_storage '{"path":"'"$game"'"}' 2>/dev/null)
  want='{"resolve":{"status":"protected","folders":["'"$root"'","'"$root"'/main"],"source_bytes":3145728,"suggested_destination":"'"$player"'/Games/MOHAA"}}'
  [ "$output" = "$want" ] || fail "installation_storage as an unprivileged player" "output: $output" "wanted: $want"
else
  echo "SKIP: the protected check needs root and setpriv to run as an unprivileged player"
fi

event() {
  printf '{"event":"quillmar://installation-copy","payload":{"copied_bytes":%s,"total_bytes":3145728,"copied_files":%s,"total_files":2}}\n' "$1" "$2"
}
copied="$home/copies/MOHAA"
# The events are paced: the start and the end always, a step between them
# only when the copy outlasted the interval.
output=$("$tool" copy_game_installation '{"sourcePath":"'"$game"'","destinationPath":"'"$copied"'"}' 2>/dev/null) ||
  fail "copy_game_installation" "output: $output"
lines=$(printf '%s\n' "$output" | wc -l)
[ "$lines" -ge 3 ] && [ "$lines" -le 6 ] || fail "the copy's paced events" "output: $output"
[ "$(printf '%s\n' "$output" | head -n 1)" = "$(event 0 0)" ] || fail "the copy's first event" "output: $output"
[ "$(printf '%s\n' "$output" | tail -n 2 | head -n 1)" = "$(event 3145728 2)" ] ||
  fail "the copy's last event" "output: $output"
want='{"resolve":{"outcome":"copied","installation":{"root":"'"$home"'/copies/MOHAA","products":["allied_assault"],"playable":["allied_assault"],"binaries":[],"identification":{"method":"data_directories_only"}},"source_bytes":3145728,"source_files":2}}'
[ "$(printf '%s\n' "$output" | tail -n 1)" = "$want" ] || fail "the copy's answer" "output: $output"
check 1 '{"reject":"the copy destination already exists: '"$copied"'"}' \
  copy_game_installation '{"sourcePath":"'"$game"'","destinationPath":"'"$copied"'"}'

# Large sparse sources keep a copy busy well past the moment the second
# command comes (on this disk, holes are copied as written zeros).
big="$home/Big"
mkdir -p "$big/main"
truncate -s 8G "$big/main/pak0.pk3"

# A cancel stops the copy after a little of it was written, and nothing of
# it stays. A cancel that comes before the copy was admitted finds nothing
# to stop (admission clears it), as happens on a loaded machine, so later
# ones follow; the copy's own answer says how it ended.
output=$("$tool" --cancel-after-ms 200 cancel_game_installation_copy '{}' \
  --cancel-after-ms 2000 cancel_game_installation_copy '{}' \
  --cancel-after-ms 6000 cancel_game_installation_copy '{}' \
  copy_game_installation '{"sourcePath":"'"$big"'","destinationPath":"'"$home"'/cancelled"}' 2>/dev/null)
last=$(printf '%s\n' "$output" | grep '"outcome"' | tail -n 1)
[ "$last" = '{"resolve":{"outcome":"cancelled"}}' ] || fail "a cancelled copy" "its answer: $last"
leftovers=$(ls -A "$home" | grep -c -e '^cancelled$' -e '\.partial$')
[ "$leftovers" = 0 ] || fail "a cancelled copy leaves nothing" "$(ls -A "$home")"

# A second copy while one runs is refused at once; the first one goes on
# until it is cancelled. The second comes a while after the start: on a
# loaded machine the first one's admission took more than 100 ms, and the
# second one was admitted in its place.
second="$home/second-copy"
output=$("$tool" --cancel-after-ms 1500 \
  copy_game_installation '{"sourcePath":"'"$game"'","destinationPath":"'"$second"'"}' \
  --cancel-after-ms 2000 cancel_game_installation_copy '{}' \
  copy_game_installation '{"sourcePath":"'"$big"'","destinationPath":"'"$home"'/first-copy"}' 2>"$home/notes")
notes=$(cat "$home/notes")
[ "$notes" = 'quillmar-invoke: copy_game_installation rejected: "a game-folder copy is already running"' ] ||
  fail "a second copy while one runs" "notes: $notes"
last=$(printf '%s\n' "$output" | tail -n 1)
[ "$last" = '{"resolve":{"outcome":"cancelled"}}' ] || fail "the first copy goes on until cancelled" "last line: $last"
[ ! -e "$second" ] && [ ! -e "$home/first-copy" ] || fail "neither copy stays"

[ "$failures" -eq 0 ]
