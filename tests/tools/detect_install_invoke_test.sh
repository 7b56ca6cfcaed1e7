#!/bin/sh
# detect_install, engine_overview, select_engine and the install folder
# picker through quillmar-invoke, in a made home: a game named by a Wine
# prefix's registry (a prefix Wine makes itself when Wine is installed), one
# in a launcher's prefix and one native under ~/Games, found in that order.
set -u
tool="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME WINEPREFIX DISPLAY WAYLAND_DISPLAY
system_path="$PATH"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

check() {  # check STATUS OUTPUT ARGS...
  want_status="$1"; want_output="$2"; shift 2
  output=$("$tool" "$@" 2>/dev/null); status=$?
  if [ "$status" != "$want_status" ] || [ "$output" != "$want_output" ]; then
    fail "quillmar-invoke $*"
    echo "  status $status, wanted $want_status"
    echo "  output: $output"
    echo "  wanted: $want_output"
  fi
}

found_root() {  # the root detect_install answers, or "null"
  output=$("$tool" detect_install '{"selectedPath":null}' 2>/dev/null)
  case "$output" in
    '{"resolve":null}') echo null ;;
    *) printf '%s' "$output" | sed -n 's/^{"resolve":{"root":"\([^"]*\)".*/\1/p' ;;
  esac
}

# The registry's game: in ~/.wine, named by an uninstall entry written
# through the 32-bit view.
prefix="$home/.wine"
if command -v wineboot >/dev/null 2>&1 && command -v wine >/dev/null 2>&1; then
  # Judged by what Wine wrote (the values read back), not by wineboot's status.
  key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\MOHAA'
  if ! sh "$(dirname "$0")/../wine/make_prefix.sh" "$prefix" "$home/wine.log" \
       "$key" DisplayName REG_SZ 'Medal of Honor Allied Assault' 32 \
       "$key" InstallLocation REG_SZ 'C:\Games\MOHAA\' 32 2>>"$home/wine.log"; then
    fail "Wine could not make the prefix"; cat "$home/wine.log"
  fi
else
  echo "Wine is not installed: the registry's prefix is written by hand"
  mkdir -p "$prefix/drive_c"
  printf '%s\n' 'WINE REGISTRY Version 2' '#arch=win64' \
    '[Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MOHAA] 1' \
    '"DisplayName"="Medal of Honor Allied Assault"' '"InstallLocation"="C:\\Games\\MOHAA\\"' > "$prefix/system.reg"
fi
registry_game="$prefix/drive_c/games/mohaa"
launcher_game="$home/Games/lutris-mohaa/drive_c/Program Files (x86)/EA Games/MOHAA"
native_game="$home/Games/mohaa"
mkdir -p "$home/Games/lutris-mohaa/drive_c"
printf 'WINE REGISTRY Version 2\n' > "$home/Games/lutris-mohaa/user.reg"
for game in "$registry_game" "$launcher_game" "$native_game"; do mkdir -p "$game/main"; done

for game in "$registry_game" "$launcher_game" "$native_game"; do
  want=$(cd "$game" && pwd -P)
  got=$(found_root)
  [ "$got" = "$want" ] || fail "detect_install found '$got', wanted '$want'"
  rm -r "$game/main"
done
got=$(found_root)
[ "$got" = null ] || fail "detect_install found '$got' in a home without a game"
check 1 '{"reject":"install path is not a directory: '"$home"'/nothing"}' \
  detect_install '{"selectedPath":"'"$home"'/nothing"}'

# Engines, with and without a Wine launcher on PATH.
game="$home/Game"
mkdir -p "$game/main" "$game/.quillmar-engines/original" "$home/bin" "$home/nowine"
printf 'retail' > "$game/.quillmar-engines/original/MOHAA.exe"
printf 'patched' > "$game/MOHAA.exe"
printf '#!/bin/sh\nexit 0\n' > "$home/bin/wine"
chmod 755 "$home/bin/wine"
root=$(cd "$game" && pwd -P)
reborn=$("$tool" engine_overview '{"path":"'"$game"'"}' 2>/dev/null | sed -n 's/.*"reborn":\({[^}]*}\).*/\1/p')
[ -n "$reborn" ] || fail "engine_overview gave no Reborn offer"
inventory_original='{"original_installed":true,"openmohaa_installed":false,"reborn_installed":false,"reborn_current":false,"reborn_build":{"state":"absent"}'
reborn_off=$(printf '%s' "$reborn" | sed 's/"supported":true/"supported":false/')
reborn_on=$(printf '%s' "$reborn" | sed 's/"supported":false/"supported":true/')
# A build without the package's facts offers Reborn nowhere, Wine or not.
case "$reborn" in *'"packaged":false'*) reborn_on="$reborn_off" ;; esac
export PATH="$home/nowine"
# Without Wine the overview names each engine it lacks and why; the
# folder's main holds none of the game's packages.
unavailable='"unavailable":[{"engine":"reborn","reason":"Reborn needs Wine, which Quillmar did not find"},{"engine":"original","reason":"The original game needs Wine, which Quillmar did not find"}]'
check 0 '{"resolve":{"capabilities":{"platform":"linux","engines":["openmohaa"]},"inventory":'"$inventory_original"',"selected":null},"resolved":null,"selection_error":"selected engine Openmohaa is not available","reborn":'"$reborn_off"','"$unavailable"',"missing_packages":["main"],"damaged_state":null}}' \
  engine_overview '{"path":"'"$game"'","savedEngine":null}'
check 1 '{"reject":"The original game needs Wine, which Quillmar did not find"}' \
  select_engine '{"path":"'"$game"'","engine":"original"}'
export PATH="$home/bin"
check 0 '{"resolve":{"capabilities":{"platform":"linux","engines":["openmohaa","reborn","original"]},"inventory":'"$inventory_original"',"selected":"original"},"resolved":"original","selection_error":null,"reborn":'"$reborn_on"',"unavailable":[],"missing_packages":["main"],"damaged_state":null}}' \
  select_engine '{"path":"'"$game"'","engine":"original"}'
check 1 '{"reject":"selected engine Openmohaa is not available"}' \
  select_engine '{"path":"'"$root"'","engine":"openmohaa"}'
export PATH="$system_path"
[ "$(cat "$game/MOHAA.exe")" = retail ] || fail "select_engine did not put the original program back"

# The install folder picker: every dialog of the run answered.
check 0 '{"dialog":"Select your game folder"}
{"resolve":"'"$home"'"}' --folder-answer "$home" pick_install_folder '{}'
check 0 '{"dialog":"Select your game folder"}
{"resolve":null}' --folder-answer none pick_install_folder '{}'
# (A dropped answer, "drop", keeps the dialog open for the tool's whole call
# limit; the commands' tests drop the callback instead.)
# The copy destination: a free folder beneath the one chosen, named after the game folder.
mkdir -p "$home/copies/Game"
check 0 '{"dialog":"Choose where to put the writable game copy"}
{"resolve":"'"$home"'/copies/Game (2)"}' --folder-answer "$home/copies" pick_copy_destination '{"sourcePath":"'"$game"'/"}'
check 0 '{"dialog":"Choose where to put the writable game copy"}
{"resolve":"'"$home"'/copies/MOHAA"}' --folder-answer "$home/copies" pick_copy_destination '{"sourcePath":"/"}'
check 0 '{"dialog":"Choose where to put the writable game copy"}
{"resolve":null}' --folder-answer none pick_copy_destination '{"sourcePath":"'"$game"'"}'

[ "$failures" -eq 0 ]
