#!/bin/sh
# The Windows install tree under Wine in awkward places: a prefix with
# letters outside the ANSI code page and spaces, one whose event files lie
# past MAX_PATH (260 characters) and a catalogue folder far past it. The
# set-up, catalogue=DIR (--catalogue) and `orzu check` work in each, and the
# paths in messages take '\' alone.
# Usage: paths_test_windows.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "$*"
    exit 1
}
# The Windows form of a path under $work; winepath cuts its answers at 260
# characters, so only $work itself goes through it.
windows_path() {
    printf '%s%s' "$(winepath -w "$work")" "$(printf '%s' "${1#"$work"}" | tr / '\\')"
}
expected=$(printf 'PMU     GENERAL  FIXED  UNITS\ncpu           4      3      1\nuncore        4      1      9')
mkdir "$work/elsewhere"
cd "$work/elsewhere"

# Non-ASCII letters and spaces; the tool's arguments are relative to it.
named="$work/Ørzu 日本 Überwachung/prefix"
cmake --install "$build" --prefix "$named" >/dev/null
tool=$(wine "$named/bin/orzu.exe" pmus --cpu 0x50654 | tr -d '\r')
test "$tool" = "$expected" || fail "set-up under a non-ASCII prefix: $tool"
cd "$named"
report=$(wine bin/orzu.exe check share/orzu/events/x86 | tr -d '\r') || fail "check under a non-ASCII prefix: $report"
printf '%s\n' "$report" | grep -q 'Überwachung\\prefix\\share\\orzu\\events\\x86\\mapfile\.csv: 42 rows' ||
    fail "check under a non-ASCII prefix: $report"
printf '%s\n' "$report" | grep -q '\\x86\\skylakex: [0-9]* events served, nothing left out' ||
    fail "check under a non-ASCII prefix: $report"
# The paths, which run from the prefix to the first ": "; the notes name
# perf's events as perf spells them, PMU/EVENT/.
if printf '%s\n' "$report" | grep -q 'Überwachung[^:]*/'; then
    fail "a path in a message takes '/': $report"
fi
tool=$(wine bin/orzu.exe pmus --cpu 0x50654 --catalogue share/orzu/events/x86 | tr -d '\r')
test "$tool" = "$expected" || fail "--catalogue under a non-ASCII prefix: $tool"
cd "$work/elsewhere"

# A prefix of 227 characters, as long as Wine still starts a program in it:
# the files of event folders such as x86\skylakex lie past 260.
base=$(windows_path "$work/long")
pad=$(printf '%*s' $((227 - ${#base} - 1)) '' | tr ' ' p)
long="$work/long/$pad"
test ${#base} -lt 200 || fail "the temporary folder is too long for this test: $base"
cmake --install "$build" --prefix "$long" >/dev/null
tool=$(wine "$long/bin/orzu.exe" pmus --cpu 0x50654 2>&1 | tr -d '\r')
test "$tool" = "$expected" || fail "set-up under a prefix of 227 characters: $tool"
report=$(wine "$long/bin/orzu.exe" check "$(windows_path "$long/share/orzu/events/x86")" | tr -d '\r') ||
    fail "check under a prefix of 227 characters: $report"
printf '%s\n' "$report" | grep -q '\\x86\\skylakex: [0-9]* events served, nothing left out' ||
    fail "check under a prefix of 227 characters: $report"

# A catalogue folder of over 400 characters, named by its absolute path.
deep="$work/deep/$(printf '%*s' 150 '' | tr ' ' d)/$(printf '%*s' 150 '' | tr ' ' e)"
mkdir -p "$deep"
cp -Rp "$named/share/orzu/events/x86" "$deep/"
catalogue=$(windows_path "$deep/x86")
tool=$(wine "$named/bin/orzu.exe" pmus --cpu 0x50654 --catalogue "$catalogue" 2>&1 | tr -d '\r')
test "$tool" = "$expected" || fail "--catalogue of ${#catalogue} characters: $tool"
report=$(wine "$named/bin/orzu.exe" check "$catalogue" | tr -d '\r') ||
    fail "check of a folder of ${#catalogue} characters: $report"
printf '%s\n' "$report" | grep -q 'eeee\\x86\\skylakex: [0-9]* events served, nothing left out' ||
    fail "check of a folder of ${#catalogue} characters: $report"
echo "paths test passed"
