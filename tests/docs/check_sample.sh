#!/bin/sh
# Runs the docs check on tests/docs/sample, whose pages hold commands that
# pass and commands that fail in each way, and compares its report with
# the one expected.
here=$(dirname "$0")
report=$(bash "$here/docs_commands.sh" "$here/sample" "$here/sample/build" "$here/sample/files")
status=$?
if [ "$status" != 1 ]; then
    echo "the check exited with $status on pages with failing commands, not 1"
    exit 1
fi
printf '%s\n' "$report" | diff -u "$here/sample/expected.txt" - && echo "sample check passed"
