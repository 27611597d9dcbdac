#!/bin/sh
# Runs the window test on an X server of its own at Xft.dpi 192 (display scale 2).
# Exit 77 (skipped) when Xvfb or xrdb is missing.
test_program="$1"
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb not installed: scale-2 test skipped"; exit 77; }
command -v xrdb >/dev/null 2>&1 || { echo "xrdb not installed (x11-xserver-utils): scale-2 test skipped"; exit 77; }

fifo_dir=$(mktemp -d) || exit 1
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 2560x1600x24 -noreset -nolisten tcp 3>"$fifo_dir/display" 2>"$fifo_dir/xvfb.log" &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -rf "$fifo_dir"' EXIT
read -r display_number <"$fifo_dir/display"
if [ -z "$display_number" ]; then
    echo "Xvfb did not start:"; cat "$fifo_dir/xvfb.log"; exit 1
fi
DISPLAY=":$display_number"
export DISPLAY
echo "Xft.dpi: 192" | xrdb -nocpp -merge - || exit 1
PELLAN_GL_EXPECT_SCALE=2 "$test_program" --gtest_brief=1 --gtest_filter='GlWindow.*'
