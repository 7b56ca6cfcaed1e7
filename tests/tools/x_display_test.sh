#!/bin/sh
# tools/with-x-display, as the X tests and benches use it: runs started
# together (one from a process namespace of its own, where that can be made)
# each get a display nobody else has and see only their own root window;
# the command's exit status is the run's; a TERM reaches the command; and a
# run killed with -9 leaves no server, no command and (after the next run)
# no folder.
#   x_display_test.sh REPOSITORY
set -u
wrapper="$1/tools/with-x-display"
work=$(mktemp -d "${TMPDIR:-/tmp}/.quillmar-x-display-test-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Waits at most 60 s for a file to exist.
await() {
  for _ in $(seq 600); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# Each run marks its root window, waits until every run has marked its own,
# and reads the mark back: a shared display shows another run's mark.
runs=4
isolate=""
if unshare -rp --fork --mount-proc true 2>/dev/null; then
  isolate="unshare -rp --fork --mount-proc"
fi
for run in $(seq "$runs"); do
  prefix=""
  if [ $((run % 2)) -eq 0 ]; then prefix=$isolate; fi
  $prefix "$wrapper" sh -c '
    xprop -root -f _QUILLMAR_RUN 8s -set _QUILLMAR_RUN "run$1" || exit 1
    echo "$DISPLAY" >"$2/display.$1"
    for _ in $(seq 600); do
      [ "$(ls "$2" | grep -c "^display\.")" -ge "$3" ] && break
      sleep 0.1
    done
    [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] || { echo "no socket file for $DISPLAY"; exit 1; }
    xprop -root _QUILLMAR_RUN >"$2/mark.$1"' run "$run" "$work" "$runs" >"$work/out.$run" 2>&1 &
  echo $! >"$work/pid.$run"
done
for run in $(seq "$runs"); do
  wait "$(cat "$work/pid.$run")"
  status=$?
  [ "$status" -eq 0 ] || fail "run $run ended with $status: $(cat "$work/out.$run")"
  grep -qx "_QUILLMAR_RUN(STRING) = \"run$run\"" "$work/mark.$run" 2>/dev/null ||
    fail "run $run read another root window: $(cat "$work/mark.$run" 2>/dev/null)"
done
displays=$(cat "$work"/display.* 2>/dev/null | sort)
[ "$(echo "$displays" | wc -l)" -eq "$runs" ] && [ "$(echo "$displays" | sort -u | wc -l)" -eq "$runs" ] ||
  fail "the runs did not each have a display of their own: $(echo $displays)"

# The command's status is the run's.
"$wrapper" sh -c 'exit 77'
status=$?
[ "$status" -eq 77 ] || fail "a command's status 77 came back as $status"

# A TERM to the run reaches the command, whose status is the run's.
"$wrapper" sh -c 'trap "exit 5" TERM; echo "$PPID" >"$1/term.run"; while :; do sleep 0.1; done' run "$work" &
term_pid=$!
await "$work/term.run" || fail "the run told of no command"
kill -TERM "$term_pid"
wait "$term_pid"
status=$?
[ "$status" -eq 5 ] || fail "a TERM to the run ended it with $status, not the command's 5"

# A run killed with -9: its server and command end, and the next run
# removes the folder it left.
"$wrapper" sh -c 'echo "$$ $(dirname "$XAUTHORITY")" >"$1/killed.run"; exec sleep 300' run "$work" &
killed_pid=$!
await "$work/killed.run" || fail "the killed run told of no command"
read -r command_pid folder <"$work/killed.run"
server_pid=$(pgrep -P "$killed_pid" -x Xvfb)
[ -n "$server_pid" ] || fail "no server found under the run"
kill -KILL "$killed_pid"
wait "$killed_pid" 2>/dev/null
for _ in $(seq 100); do
  kill -0 "$command_pid" 2>/dev/null || kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$command_pid" 2>/dev/null && fail "the killed run's command is left"
[ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null && fail "the killed run's server is left"
[ -d "$folder" ] || fail "the killed run left no folder to sweep (was it made where expected?)"
"$wrapper" true || fail "a run after the killed one failed"
[ -e "$folder" ] && fail "the killed run's folder was left after the next run: $folder"

[ "$failures" -eq 0 ] && echo "with-x-display: all checks passed"
[ "$failures" -eq 0 ]
