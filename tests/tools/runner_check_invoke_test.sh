#!/bin/sh
# check_windows_runner through quillmar-invoke, each call a start of its own,
# in a fresh home with a display set and a stand-in for Wine that records
# its runs and, as Wine does, makes its prefix where WINEPREFIX says (else
# ~/.wine) and writes to its streams. The check leaves no prefix in the
# home and nothing in the temporary folder, hands Wine no display, keeps
# Wine's output off the terminal and in the log, runs Wine once for one
# build and again once the build changed.
set -u
tool="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" TMPDIR="$home/tmp" DISPLAY=:97 WAYLAND_DISPLAY=wayland-97
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME WINEPREFIX
mkdir -p "$home/bin" "$home/tmp"
runs="$home/runs"
: > "$runs"  # there from the start: a script is known by whether the files it names are there
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

write_wine() {  # write_wine EXTRA: the stand-in, with EXTRA as a comment (another build)
  cat > "$home/bin/wine" <<WINE
#!/bin/sh
# $1
prefix="\${WINEPREFIX:-\$HOME/.wine}"
echo "wine \$prefix \${DISPLAY-none} \${WAYLAND_DISPLAY-none}" >> "$runs"
mkdir -p "\$prefix/drive_c/windows" "\${TMPDIR:-/tmp}/wine-fake/server-0-1"
echo "err:fake-wine: the configuration in \$prefix is being updated" >&2
exit 90
WINE
  chmod 755 "$home/bin/wine"
}
write_wine "first build"
cat > "$home/bin/wineserver" <<SERVER
#!/bin/sh
echo "wineserver \$1 \${WINEPREFIX:-\$HOME/.wine}" >> "$runs"
SERVER
chmod 755 "$home/bin/wineserver"
export PATH="$home/bin:$PATH"

start() {  # start: one start of the command; its answer in $answer, its terminal in $home/terminal
  answer=$("$tool" check_windows_runner '{}' 2>"$home/terminal")
  want='{"resolve":{"runner":"'"$home"'/bin/wine","starts_32bit":true,"detail":""}}'
  [ "$answer" = "$want" ] || fail "check_windows_runner answered $answer, wanted $want"
  if grep -q fake-wine "$home/terminal"; then fail "Wine's output reached the terminal"; cat "$home/terminal"; fi
}
wine_runs() { grep -c '^wine ' "$runs" || true; }

start
[ "$(wine_runs)" = 1 ] || fail "the first start ran Wine $(wine_runs) times"
prefix=$(sed -n 's/^wine \([^ ]*\) .*/\1/p' "$runs")
case "$prefix" in
  "$home/tmp/.quillmar-staging-"*/prefix) ;;
  *) fail "Wine ran in $prefix, not in a prefix of the check's own" ;;
esac
grep -q "^wine $prefix none none\$" "$runs" || fail "Wine was handed a display: $(cat "$runs")"
grep -q "^wineserver -k $prefix\$" "$runs" || fail "the prefix's Wine server was not ended: $(cat "$runs")"
[ ! -e "$home/.wine" ] || fail "a prefix was made in the home"
[ -z "$(ls -A "$home/tmp")" ] || fail "the check left $(ls -A "$home/tmp") in the temporary folder"
grep -rqs "fake-wine" "$home/.local/state" || fail "Wine's output is not in the log"
verdicts=$(find "$home/.local/share" -name windows-runner.json 2>/dev/null)
[ -n "$verdicts" ] || fail "no verdict was kept"
[ -z "$verdicts" ] || [ "$(stat -c %a "$verdicts")" = 600 ] || fail "the verdict file is not private"

# A second start asks Wine nothing.
before=$(wc -l < "$runs")
start
[ "$(wc -l < "$runs")" = "$before" ] || fail "the second start ran Wine: $(tail -n +$((before + 1)) "$runs")"

# Another build of Wine is checked again, once.
write_wine "second build, a longer file"
start
[ "$(wine_runs)" = 2 ] || fail "the changed Wine was run $(wine_runs) times in all, wanted 2"
start
[ "$(wine_runs)" = 2 ] || fail "the changed Wine's verdict was not kept"
[ ! -e "$home/.wine" ] || fail "a prefix was made in the home"

[ "$failures" -eq 0 ]
