#!/bin/sh
# make_prefix.sh PREFIX LOG [KEY NAME TYPE DATA VIEW]...
#
# Makes a Wine prefix and writes registry values into it through Wine's own
# "reg", then waits for the wine server to write the registry files. VIEW is
# 32 for the 32-bit view, anything else for the default one.
#
# The prefix is judged by what Wine wrote, never by wineboot's status: on a
# loaded machine Debian's 64-bit Wine may report a failure of its 32-bit side
# (syswow64's rundll32) while the prefix itself is whole. Every value must
# read back through "reg query"; only then does this exit 0. Wine's first
# start on a fresh machine (fonts, the prefix's files) gets a bound of its
# own, WINE_FIRST_START_SECONDS (1200 by default); every later step 600 s.
set -u
prefix="$1"; log="$2"; shift 2
first_start=${WINE_FIRST_START_SECONDS:-1200}

run_wine() {  # run_wine BOUND COMMAND...
  bound="$1"; shift
  env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' \
    timeout "$bound" "$@" </dev/null >>"$log" 2>&1
}

run_wine "$first_start" wineboot -i
booted=$?
echo "make_prefix: wineboot -i exited with $booted" >>"$log"
if [ "$booted" -eq 124 ]; then
  echo "make_prefix: wineboot did not finish within $first_start s" >&2
  exit 1
fi

while [ $# -ge 5 ]; do
  key="$1"; name="$2"; type="$3"; data="$4"; view="$5"; shift 5
  case "$view" in 32) view_flag=/reg:32 ;; *) view_flag= ;; esac
  run_wine 600 wine reg add "$key" /v "$name" /t "$type" /d "$data" $view_flag /f
  echo "make_prefix: reg add $key $name exited with $?" >>"$log"
  answer=$(env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' \
    timeout 600 wine reg query "$key" /v "$name" $view_flag </dev/null 2>>"$log" | tr -d '\r')
  case "$answer" in
    *"$data"*) ;;
    *)
      echo "make_prefix: $key\\$name does not read back from the prefix: $answer" >&2
      exit 1 ;;
  esac
done

# The server writes the registry files when its last client is gone.
run_wine 600 wineserver -w
for hive in system.reg user.reg; do
  if [ ! -s "$prefix/$hive" ]; then
    echo "make_prefix: Wine wrote no $hive" >&2
    exit 1
  fi
done
exit 0
