#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the normal
# build (warnings are errors, benchmarks built too), then, when there is time
# left (SANITIZE_BUDGET seconds since the start, default 2400), once more with
# AddressSanitizer and UndefinedBehaviorSanitizer. SANITIZE=0 skips that pass,
# SANITIZE=1 runs it whatever the time; the default (auto) runs it when time is left.
# PostgreSQL is installed here, so a server test that finds no server fails
# (VELMORA_REQUIRE_SERVER=1) rather than being skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build} bash scripts/build.sh \
    -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_BENCH=ON -DVELMORA_WERROR=ON -DVELMORA_SANITIZE=
(cd "${BUILD_DIR:-build}" && QT_QPA_PLATFORM=offscreen VELMORA_REQUIRE_SERVER=1 \
    ctest --output-on-failure -j2)

# Whether a sanitized program runs here at all (some kernels' address-space
# randomisation is more than this compiler's AddressSanitizer can map around).
sanitizers_run() {
    local dir
    dir=$(mktemp -d)
    echo 'int main() { return 0; }' >"$dir/t.cpp"
    c++ -fsanitize=address,undefined "$dir/t.cpp" -o "$dir/t" 2>/dev/null && "$dir/t" >/dev/null 2>&1
    local rc=$?
    rm -rf "$dir"
    return $rc
}

sanitize=${SANITIZE:-auto}
if [ "$sanitize" = auto ]; then
    if [ $((SECONDS - start)) -ge "${SANITIZE_BUDGET:-2400}" ]; then
        sanitize=0
    elif ! sanitizers_run; then
        echo "== a sanitized program cannot run on this machine"
        sanitize=0
    else
        sanitize=1
    fi
fi
if [ "$sanitize" = 1 ]; then
    echo "== the tests again, built with address and undefined-behaviour sanitizers"
    BUILD_DIR=build-sanitize BUILD_TYPE=Debug bash scripts/build.sh \
        -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_BENCH=OFF -DVELMORA_WERROR=ON \
        -DVELMORA_SANITIZE=address,undefined
    (cd build-sanitize && QT_QPA_PLATFORM=offscreen VELMORA_REQUIRE_SERVER=1 \
        ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --output-on-failure -j2)
else
    echo "== sanitizer run skipped (SANITIZE=$sanitize, $((SECONDS - start)) s used)"
fi
