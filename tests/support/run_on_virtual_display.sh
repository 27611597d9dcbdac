#!/bin/sh
# Runs a program on a virtual display of its own (xvfb-run -a) and exits with
# the program's own status. xvfb-run answers for itself as well (5 when it
# cannot remove its temporary folder, 1 when no display starts), so its status
# says nothing reliable about the program: the program's status is written to
# a file inside the display's run and read back here. 125 when the program
# never ran.
#
#   run_on_virtual_display.sh "<server arguments>" program [arguments...]
#   (an empty first argument keeps xvfb-run's default screen)
set -u
[ $# -ge 2 ] || { echo "usage: $0 \"<server arguments>\" program [arguments...]" >&2; exit 2; }
server=$1
shift
status_dir=$(mktemp -d "${TMPDIR:-/tmp}/pellan-display-status.XXXXXX") || exit 125
trap 'rm -rf "$status_dir"' EXIT
status_file=$status_dir/status
export PELLAN_DISPLAY_STATUS_FILE="$status_file"
if [ -n "$server" ]; then
    xvfb-run -a -s "$server" sh -c 'f=$PELLAN_DISPLAY_STATUS_FILE; unset PELLAN_DISPLAY_STATUS_FILE; "$@"; echo $? >"$f"' sh "$@"
else
    xvfb-run -a sh -c 'f=$PELLAN_DISPLAY_STATUS_FILE; unset PELLAN_DISPLAY_STATUS_FILE; "$@"; echo $? >"$f"' sh "$@"
fi
display_status=$?
if [ -s "$status_file" ]; then
    exit "$(cat "$status_file")"
fi
echo "run_on_virtual_display: the program did not run (xvfb-run answered $display_status)" >&2
exit 125
