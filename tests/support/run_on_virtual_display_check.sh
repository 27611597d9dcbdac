#!/bin/sh
# run_on_virtual_display.sh answers with the program's status whatever
# xvfb-run answers: a stand-in xvfb-run first on PATH runs the program as the
# real one does, then answers 5 (its temporary folder not removed), or fails
# before starting the program.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/pellan-display-check.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/xvfb-run" <<'STANDIN'
#!/bin/sh
while [ $# -gt 0 ]; do
    case $1 in
        -a) shift ;;
        -s) shift 2 ;;
        *) break ;;
    esac
done
[ -n "${STANDIN_NO_DISPLAY:-}" ] && exit 1
"$@"
exit 5
STANDIN
chmod +x "$work/bin/xvfb-run"
failed=0
# expect <status> <what> <command...>
expect() {
    want=$1 what=$2
    shift 2
    PATH="$work/bin:$PATH" "$@" >/dev/null 2>&1
    got=$?
    if [ "$got" -eq "$want" ]; then
        echo "PASS $what"
    else
        echo "FAIL $what: status $got, not $want"
        failed=1
    fi
}
expect 0 "a program that succeeds: 0, not xvfb-run's 5" "$here/run_on_virtual_display.sh" "-screen 0 640x480x24" true
expect 3 "a program that fails with 3: 3" "$here/run_on_virtual_display.sh" "" sh -c 'exit 3'
expect 0 "arguments with blanks reach the program" "$here/run_on_virtual_display.sh" "" sh -c '[ "$1" = "a b" ]' sh "a b"
STANDIN_NO_DISPLAY=1 expect 125 "no display started: 125, never success" "$here/run_on_virtual_display.sh" "" true
exit $failed
