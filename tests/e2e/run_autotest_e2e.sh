#!/usr/bin/env bash
# The automatic test run (-t) and the several-fitters run of a built program
# on the fixture projects of tests/data/autotest, each under a virtual display
# with a fresh HOME and TMPDIR, on copies of the fixtures. One line per check,
# then "N passed, M failed"; the exit status is non-zero on any failure.
#
#   tests/e2e/run_autotest_e2e.sh [build tree]     (default build/asan)
set -u

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:-$source_dir/build/asan}
build=$(cd "$build" && pwd)
program=$build/bin/pellan
fixtures=$source_dir/tests/data/autotest

passed=0
failed=0
check() {
    local name=$1
    shift
    if "$@"; then
        echo "PASS $name"
        passed=$((passed + 1))
    else
        echo "FAIL $name"
        failed=$((failed + 1))
    fi
}

if [ ! -x "$program" ]; then
    echo "FAIL the program $program is missing"
    echo "0 passed, 1 failed"
    exit 1
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/pellan-e2e.XXXXXX")
trap 'rm -rf "$root"' EXIT

# run <name> <work dir> <program arguments...>: a fresh HOME and TMPDIR in the
# work dir; sets status (the program's own, not xvfb-run's) and seconds.
on_display=$source_dir/tests/support/run_on_virtual_display.sh
status=0
seconds=0
run() {
    local name=$1 work=$2
    shift 2
    mkdir -p "$work/home" "$work/tmp"
    local start end
    start=$(date +%s.%N)
    (cd "$work" && HOME="$work/home" TMPDIR="$work/tmp" LIBGL_ALWAYS_SOFTWARE=1 \
        timeout 600 "$on_display" "-screen 0 1280x1024x24" "$program" "$@" >"$work/output.log" 2>&1)
    status=$?
    end=$(date +%s.%N)
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
    echo "---- $name: exit status $status after $seconds s"
}

trace_of() { echo "$1/home/.local/state/pellan/trace.log"; }

# The reports (*.out) in a folder, sorted, on one line.
reports() { (cd "$1" 2>/dev/null && ls -1 -- *.out 2>/dev/null | sort | tr '\n' ' '); }
same_reports() { [ "$(reports "$1")" = "$2" ]; }
is_equal() { [ "$1" = "$2" ]; }
autosave_kept() { grep -q '"autosave": false' "$1/home/.config/pellan/moxrecent.json"; }

# A -t run on a copy of <fixture> named <project name> in <project folder>.
# Sets work, project.
single_run() {
    local name=$1 fixture=$2 folder=$3 file=$4
    shift 4
    work=$root/$name
    mkdir -p "$work/$folder"
    project=$work/$folder/$file
    cp "$fixtures/$fixture" "$project"
    run "$name" "$work" -t "$@" "$project"
}

# ---- one run per project shape
single_run two_masters two_masters.mec proj p.mec -o="$root/two_masters/out"
check "two masters: exit status 0 ($seconds s)" is_equal "$status" 0
check "two masters: reports p_1, p_2, p_global" same_reports "$work/out" "p_1.out p_2.out p_global.out "
check "two masters: project unchanged" cmp -s "$project" "$fixtures/two_masters.mec"

single_run three_masters three_masters.mec proj p.mec -o="$root/three_masters/out"
check "three masters, second not fittable: exit status 0 ($seconds s)" is_equal "$status" 0
check "three masters: reports p_1, p_3, p_global" same_reports "$work/out" "p_1.out p_3.out p_global.out "

single_run one_master one_master.mec proj p.mec -o="$root/one_master/out"
check "one master: exit status 0 ($seconds s)" is_equal "$status" 0
check "one master: report p_1 only" same_reports "$work/out" "p_1.out "

single_run archive_folder two_masters.mec proj p.mec -o="$root/archive_folder/out" -zo="$root/archive_folder/zo"
check "-zo= and -o=: exit status 0 ($seconds s)" is_equal "$status" 0
check "-zo= and -o=: reports in the -zo= folder" same_reports "$work/zo" "p_1.out p_2.out p_global.out "
check "-zo= and -o=: nothing in the -o= folder" same_reports "$work/out" ""

# ---- the Varidome phase
single_run varidome two_masters_vd.mec proj v.mec -o="$root/varidome/out"
check "stored Varidome: exit status 0 ($seconds s)" is_equal "$status" 0
check "stored Varidome: reports" same_reports "$work/out" "v_1.out v_2.out v_global.out v_varidome.out "
check "stored Varidome: project unchanged" cmp -s "$project" "$fixtures/two_masters_vd.mec"
check "stored Varidome: moxrecent.json keeps autosave off" autosave_kept "$work"
table=$work/out/v_varidome.out
# Time, boundary, best chi2, an empty line, PARAM-BOUNDARIES, then one MIN and
# one MAX row per parameter and nothing after; each fitted rate (from the
# global report) within its bounds, which are printed to 3 significant digits.
varidome_table_sound() {
    [ -f "$table" ] || return 1
    python3 - "$table" "$work/out/v_global.out" <<'PY'
import re, sys
lines = open(sys.argv[1]).read().split("\n")
assert lines[-1] == "", "the table ends with a line end"
lines = lines[:-1]
i = next(n for n, l in enumerate(lines) if l.startswith("Varidome Time  : "))
assert re.match(r"Varidome Time  : [0-9.]+ seconds \([0-9.]+ minutes\)$", lines[i])
assert re.match(r"Chi2 Boundary  : [0-9.]+$", lines[i + 1])
assert re.match(r"bestFit\.chi2   : [0-9.]+$", lines[i + 2])
assert lines[i + 3] == "" and lines[i + 4] == "PARAM-BOUNDARIES"
rows = lines[i + 5:]
assert len(rows) == 4, rows
bounds = {}
for row in rows:
    name, value, zero = row.split("\t")
    assert zero == "0"
    assert name.endswith("-MIN") or name.endswith("-MAX")
    bounds.setdefault(name[:-4], {})[name[-3:]] = float(value)
report = open(sys.argv[2]).read()
fitted = dict(re.findall(r"^(k[+-]1) ([0-9.eE+-]+) ", report.split("RATE-CONSTANTS", 1)[1], re.M))
assert set(bounds) == {"k+1", "k-1"} and set(fitted) == set(bounds), (bounds, fitted)
for name, b in bounds.items():
    v = float(fitted[name])
    assert b["MIN"] <= b["MAX"]
    assert b["MIN"] <= v * 1.005 and v * 0.995 <= b["MAX"], (name, b, v)
PY
}
check "stored Varidome: v_varidome.out is the boundary table, bounds bracket the fits" varidome_table_sound

# ---- names a shell would split or expand
odd_folder="my \"quoted\" 'data' \$HOME \`id\`"
single_run odd_names two_masters.mec "$odd_folder" "it's a \"p\".mec" -o="$root/odd_names/out dir"
check "blanks and quotes: exit status 0 ($seconds s)" is_equal "$status" 0
check "blanks and quotes: reports" same_reports "$work/out dir" "it's a \"p\"_1.out it's a \"p\"_2.out it's a \"p\"_global.out "

# ---- a report that cannot be written fails the run instead of passing
# -o= under a plain file: no folder can be made there.
mkdir -p "$root/unwritable" && : >"$root/unwritable/file"
single_run unwritable one_master.mec proj p.mec -o="$root/unwritable/file/out"
check "unwritable result folder: exit status 1 ($seconds s)" is_equal "$status" 1
check "unwritable result folder: trace says why" grep -q "Autotest: .*not written\|Autotest: cannot" "$(trace_of "$work")"

# ---- several fitters, started by a script
fitters_run() {
    local name=$1 folder=$2 file=$3
    work=$root/$name
    mkdir -p "$work/$folder"
    project=$work/$folder/$file
    cp "$fixtures/two_masters.mec" "$project"
    printf 'type=Mox_AutotestMultipleFitters\n@idle\n@quit\n' >"$work/script.txt"
    PELLAN_SCRIPT="$work/script.txt" run "$name" "$work" -f="$project"
}
archive_sound() {
    local own=$work/tmp/pellan-$(id -u)
    local folders=("$own"/*)
    [ ${#folders[@]} -eq 1 ] || return 1
    local folder=${folders[0]}
    local base stem
    base=$(basename -- "$folder")
    stem=${2%.mec}
    [[ "$base" == "$stem".?????? ]] || { echo "  folder name $base"; return 1; }
    [ "$(stat -c %a "$own")" = 700 ] && [ "$(stat -c %a "$folder")" = 700 ] || return 1
    [ "$(find "$work/tmp" -name tests.tgz | wc -l)" -eq 1 ] && [ -f "$folder/tests.tgz" ] || return 1
    local listing
    listing=$(tar -tzf "$folder/tests.tgz") || return 1
    grep -qx './tests.tgz' <<<"$listing" && return 1
    local fitter
    for fitter in levmar_gsl levmar_nr3 levmar_nr3_250 levmar_nr4444_250; do
        for member in "./$fitter/config.txt" "./$fitter/testlist.txt" "./$fitter/$1/${stem}_global.out" \
            "./$fitter/$1/${stem}_1.out" "./$fitter/$1/${stem}_2.out"; do
            grep -qxF -- "$member" <<<"$listing" || { echo "  missing $member"; return 1; }
        done
    done
    return 0
}
fitters_run fitters proj p.mec
check "several fitters: exit status 0 at @quit ($seconds s)" is_equal "$status" 0
check "several fitters: one tests.tgz in a 0700 folder p.XXXXXX, four fitter folders, not itself" archive_sound proj p.mec
check "several fitters: box 'Tests written & zipped' traced" grep -q "MessageBox title='Tests written & zipped'" "$(trace_of "$work")"
check "several fitters: project unchanged" cmp -s "$project" "$fixtures/two_masters.mec"

fitters_run fitters_odd "$odd_folder" "it's a \"p\".mec"
check "several fitters, blanks and quotes: exit status 0 ($seconds s)" is_equal "$status" 0
check "several fitters, blanks and quotes: archive" archive_sound "$odd_folder" "it's a \"p\".mec"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
