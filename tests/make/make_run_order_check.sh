#!/usr/bin/env bash
# `make run` without a display builds first and only then names the command
# that starts the program on a virtual display, one that works from the start.
set -euo pipefail
plan=$(cd "$1" && env -u DISPLAY make -n run)
build=$(grep -n -m1 'cmake --build build/release' <<<"$plan" | cut -d: -f1)
check=$(grep -n -m1 'no display' <<<"$plan" | cut -d: -f1)
[ -n "$build" ] || { echo "make run does not build"; exit 1; }
[ -n "$check" ] || { echo "make run does not say when there is no display"; exit 1; }
[ "$build" -lt "$check" ] || { echo "make run stops for the display before it builds"; exit 1; }
grep -q 'xvfb-run -a make run' <<<"$plan" || { echo "make run names no working command"; exit 1; }
echo "make run builds, then names xvfb-run -a make run"
