#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the normal
# build (warnings are errors, benchmarks built too), then, when there is time
# left (SANITIZE_BUDGET seconds since the start, default 2400), once more with
# AddressSanitizer and UndefinedBehaviorSanitizer, when asked: SANITIZE=auto runs it
# when time is left, SANITIZE=1 always; the default (0) skips it.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build} bash scripts/build.sh \
    -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_BENCH=ON -DVELMORA_WERROR=ON -DVELMORA_SANITIZE=
(cd "${BUILD_DIR:-build}" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2)

sanitize=${SANITIZE:-0}
if [ "$sanitize" = auto ]; then
    if [ $((SECONDS - start)) -lt "${SANITIZE_BUDGET:-2400}" ]; then sanitize=1; else sanitize=0; fi
fi
if [ "$sanitize" = 1 ]; then
    echo "== the tests again, built with address and undefined-behaviour sanitizers"
    BUILD_DIR=build-sanitize BUILD_TYPE=Debug bash scripts/build.sh \
        -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_BENCH=OFF -DVELMORA_WERROR=ON \
        -DVELMORA_SANITIZE=address,undefined
    (cd build-sanitize && QT_QPA_PLATFORM=offscreen \
        ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --output-on-failure -j2)
else
    echo "== sanitizer run skipped (SANITIZE=$sanitize, $((SECONDS - start)) s used)"
fi
