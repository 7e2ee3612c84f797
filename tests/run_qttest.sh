#!/usr/bin/env bash
# Runs one QtTest program for ctest (the program and its arguments follow).
# Its exit status is passed on, except that a run without a failure in which
# a test function was skipped (QSKIP prints "SKIP   : ") ends with 77, which
# ctest shows as skipped (SKIP_RETURN_CODE). A failure always fails: a
# program's own 77 becomes 1.
set -o pipefail
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
status=$?
if [ "$status" -eq 77 ]; then
    exit 1
fi
if [ "$status" -eq 0 ] && grep -q '^SKIP   : ' "$log"; then
    exit 77
fi
exit "$status"
