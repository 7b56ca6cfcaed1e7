#!/bin/sh
# Configures and builds the player's build in FOLDER as `make run` does
# (cmake/PlayerBuild.cmake, every build setting at its default), adding
# WebDriver automation and nothing else, for the end-to-end run of it.
# Usage: player_build.sh SOURCE FOLDER JOBS
set -eu
source=$1
folder=$2
jobs=${3:-2}
# A fresh cache each time: no setting survives from an earlier configure.
rm -f "$folder/CMakeCache.txt"
cmake -C "$source/cmake/PlayerBuild.cmake" -S "$source" -B "$folder" -G Ninja -DQUILLMAR_SHELL_AUTOMATION=ON
cmake --build "$folder" -j "$jobs" --target quillmar
