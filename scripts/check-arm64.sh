#!/usr/bin/env bash
# Builds, tests and packages Velmora for arm64 (Phytium, Kunpeng and other
# 64-bit ARM desktops with a Debian-based system) on an amd64 machine, and
# checks the package on a fresh Debian 12 arm64, all in temporary chroots:
#
#  1. a Debian 12 amd64 (debootstrap, minbase) with arm64 added as a second
#     architecture: the cross compilers (crossbuild-essential-arm64), the
#     :arm64 development packages, the amd64 host tools (Qt's moc and rcc,
#     PostgreSQL 15 for the server tests' clusters) and qemu-user-static from
#     bookworm-backports (Debian 12's own qemu 7.2 cannot run a program that
#     starts another: QProcess fails under it);
#  2. qemu-aarch64 registered with binfmt_misc for as long as the script
#     runs, so that a program the tests start (crash_test's worker) and the
#     arm64 system below run too;
#  3. the project configured with cmake/aarch64-linux-gnu.cmake, warnings as
#     errors, tests on; built; every test run by ctest under qemu-aarch64 as
#     an unprivileged user, with VELMORA_REQUIRE_SERVER=1 (a server test
#     without its cluster fails instead of being skipped);
#  4. the package made with scripts/package.sh (velmora_<version>_arm64.deb),
#     copied to build-arm64/ (or $OUT_DIR);
#  5. a fresh Debian 12 arm64 (debootstrap --foreign, second stage under
#     qemu): dpkg -i, apt-get -f install, the program started as a new user
#     (--version, then offscreen with --quit-when-shown), dpkg -r.
#
# Every mount, the binfmt entry and the chroots go at the end, whatever
# happened (KEEP=1 keeps the chroots, for looking into a failure). The last
# line counts the tests and the package's checks: "N passed, N failed".
#
# Needs root and the Debian mirror. Settings: ARM64_ROOT, the folder the
# chroots are made in (default: a new one under /tmp; one given is kept, only
# what the script made in it goes); JOBS, parallel compile and test jobs
# (default: nproc); OUT_DIR; DEBIAN_MIRROR, DEBIAN_SECURITY_MIRROR.
# Not part of .ci/run: it takes about 9 minutes with JOBS=8, far more on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" != 0 ]; then
    echo "check-arm64.sh must run as root (it builds chroots and registers binfmt)" >&2
    exit 1
fi
JOBS=${JOBS:-$(nproc)}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
src=$PWD
out=${OUT_DIR:-$src/build-arm64} # where the package is left
start=$SECONDS

passed=0
failed=0
finished=0
mounts=()
binfmt_entry=""
binfmt_mounted=0
made_root=0
if [ -n "${ARM64_ROOT:-}" ]; then
    root=$ARM64_ROOT
    mkdir -p "$root"
else
    root=$(mktemp -d /tmp/velmora-arm64.XXXXXX)
    chmod 755 "$root"
    made_root=1
fi
build=$root/build   # the amd64 system that cross-builds
target=$root/target # the arm64 system the package is installed on
logs=$root/logs
declare -A took
for dir in "$build" "$target"; do
    if [ -e "$dir" ]; then
        echo "$dir is there already (from a run with KEEP=1?): remove it first" >&2
        exit 1
    fi
done

# Ends the processes still running inside one of the chroots (a test's
# PostgreSQL left behind by a crash, say), each by its id.
stop_chroot_processes() {
    local dir=$1 p r
    for p in /proc/[0-9]*; do
        r=$(readlink "$p/root" 2>/dev/null) || continue
        case "$r" in
            "$dir" | "$dir"/*) kill -KILL "${p#/proc/}" 2>/dev/null || true ;;
        esac
    done
}

# Ends what the script left running, unregisters and unmounts what it
# registered and mounted, and removes the chroots; once.
torn_down=0
teardown() {
    local i
    [ "$torn_down" = 1 ] && return
    torn_down=1
    stop_chroot_processes "$build"
    stop_chroot_processes "$target"
    if [ -n "$binfmt_entry" ] && [ -e "/proc/sys/fs/binfmt_misc/$binfmt_entry" ]; then
        echo -1 >"/proc/sys/fs/binfmt_misc/$binfmt_entry" || true
    fi
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null || true
    done
    if [ "$binfmt_mounted" = 1 ]; then
        umount /proc/sys/fs/binfmt_misc 2>/dev/null || true
    fi
    if [ "${KEEP:-0}" = 1 ]; then
        echo "== kept: $root"
    else
        rm -rf --one-file-system "$build" "$target" "$logs"
        if [ "$made_root" = 1 ]; then rmdir "$root" 2>/dev/null || true; fi
    fi
}
on_exit() {
    local status=$?
    set +e
    # a signal's trap may run while a step's output still goes to its log
    exec 1>&3 2>&4
    teardown
    if [ "$finished" = 0 ]; then
        # stopped before the end: the step it stopped in is a failure
        echo "FAILED: ${current:-the set-up}"
        failed=$((failed + 1))
        echo "$passed passed, $failed failed"
        [ "$status" = 0 ] && status=1
    elif [ "$failed" != 0 ]; then
        status=1
    fi
    exit "$status"
}
exec 3>&1 4>&2
trap on_exit EXIT
trap 'exit 130' INT TERM

mkdir -p "$logs"
# step NAME: prints the step's line and starts its clock
step() {
    current="$*"
    step_start=$SECONDS
    echo "== $*"
}
# done_step KEY: the time of the step that ran last
done_step() {
    took[$1]=$((${took[$1]:-0} + SECONDS - step_start))
}
# run LOG COMMAND...: the command's output goes to the log, shown on failure
run() {
    local log=$logs/$1
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -40 "$log"
        return 1
    fi
}
mount_in() { # mount_in TYPE DIR
    mkdir -p "$2"
    mount -t "$1" "$1" "$2"
    mounts+=("$2")
}
check() { # check NAME COMMAND...: one counted check
    if "${@:2}"; then
        passed=$((passed + 1))
    else
        echo "FAILED: $1"
        failed=$((failed + 1))
    fi
}
sources() {
    cat <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
}
as_builder() { # a login shell of the unprivileged builder in the build system
    chroot "$build" su - builder -c "$1"
}

if ! command -v debootstrap >/dev/null; then
    run apt-debootstrap bash -c 'apt-get update -q && apt-get install -y -q debootstrap'
fi

# ------------------------------------------------------- the build system
step "a fresh Debian 12 amd64 (minbase) in $build"
run debootstrap-build debootstrap --variant=minbase bookworm "$build" "$mirror"
mount_in proc "$build/proc"
mount_in tmpfs "$build/dev/shm"
cp /etc/resolv.conf "$build/etc/resolv.conf"
{ sources; echo "deb $mirror bookworm-backports main"; } >"$build/etc/apt/sources.list"
# nothing installed here starts a service
printf '#!/bin/sh\nexit 101\n' >"$build/usr/sbin/policy-rc.d"
chmod 755 "$build/usr/sbin/policy-rc.d"
done_step chroot

step "arm64 added; cross toolchain, :arm64 development packages, qemu-user-static from bookworm-backports"
host_packages=(
    crossbuild-essential-arm64 cmake pkgconf dpkg-dev binutils
    qt6-base-dev-tools libglib2.0-dev-bin postgresql-15 openssl
)
arm64_packages=(
    qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libgl-dev
    libsqlite3-dev libsodium-dev zlib1g-dev libxlsxwriter-dev libminizip-dev mdbtools-dev
    libpoppler-cpp-dev libpq-dev
)
run apt-build chroot "$build" bash -c "
    set -e
    export DEBIAN_FRONTEND=noninteractive
    dpkg --add-architecture arm64
    apt-get update -q
    apt-get install -y -q --no-install-recommends ${host_packages[*]} \
        ${arm64_packages[*]/%/:arm64} qt6-translations-l10n fonts-noto-cjk
    apt-get install -y -q --no-install-recommends -t bookworm-backports qemu-user-static"
chroot "$build" qemu-aarch64-static --version | sed -n 1p
done_step chroot

step "qemu-aarch64 registered with binfmt_misc (removed at the end)"
if ! mountpoint -q /proc/sys/fs/binfmt_misc; then
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    binfmt_mounted=1
fi
# F: the interpreter is opened now, so it runs inside either chroot too
binfmt_entry=velmora-qemu-aarch64-$$
printf ':%s:M::%s:%s:%s:F\n' "$binfmt_entry" \
    '\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00' \
    '\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' \
    "$build/usr/bin/qemu-aarch64-static" >/proc/sys/fs/binfmt_misc/register

# ------------------------------------------------------ build and tests
step "the sources, to a build user's folder"
chroot "$build" useradd -m builder
mkdir -p "$build/src/velmora"
git -C "$src" ls-files -co --exclude-standard -z |
    (cd "$src" && tar --null -T - -cf -) | tar -xf - -C "$build/src/velmora"
chroot "$build" chown -R builder: /src

step "configure for arm64 (cmake/aarch64-linux-gnu.cmake, VELMORA_WERROR=ON, tests on)"
run configure as_builder "cmake -S /src/velmora -B /src/build \
    -DCMAKE_TOOLCHAIN_FILE=/src/velmora/cmake/aarch64-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=ON -DVELMORA_WERROR=ON"
grep "FastDeflate" "$logs/configure" || true
if grep -A5 "CMake Warning" "$logs/configure"; then
    echo "the configure step printed warnings" >&2
    exit 1
fi
grep -q "^CMAKE_CROSSCOMPILING_EMULATOR:.*qemu-aarch64" "$build/src/build/CMakeCache.txt" ||
    { echo "the tests would not run under qemu-aarch64" >&2; exit 1; }
done_step build

step "build (-j$JOBS)"
run build as_builder "cmake --build /src/build -j$JOBS"
if grep -i "warning:" "$logs/build"; then
    echo "the build printed warnings" >&2
    exit 1
fi
done_step build

step "every test under qemu-aarch64 (ctest -j$JOBS, VELMORA_REQUIRE_SERVER=1)"
as_builder "cd /src/build && QT_QPA_PLATFORM=offscreen VELMORA_REQUIRE_SERVER=1 \
    ctest -j$JOBS --output-on-failure" >"$logs/ctest" 2>&1 || true
# one line per test: "12/63 Test #11: name ...   Passed   1.23 sec"
results=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$logs/ctest" || true)
tests_passed=$(grep -c ' Passed ' <<<"$results" || true)
tests_skipped=$(grep -cE '\*\*\*(Skipped|Not Run)' <<<"$results" || true)
tests_total=$(grep -c . <<<"$results" || true)
tests_failed=$((tests_total - tests_passed - tests_skipped))
grep -E 'tests passed|Total Test time' "$logs/ctest" || true
if [ "$tests_total" = 0 ]; then
    tail -40 "$logs/ctest"
    echo "FAILED: ctest ran no test"
    tests_failed=1
elif [ "$tests_failed" != 0 ] || [ "$tests_skipped" != 0 ]; then
    sed -n '/The following tests/,$p' "$logs/ctest"
    sed -n '/\*\*\*\(Failed\|Timeout\|Exception\|Skipped\|Not Run\)/,/^ *[0-9]*\/[0-9]* Test /p' \
        "$logs/ctest" | head -200
fi
passed=$((passed + tests_passed))
# a skipped test is not passed: it counts as failed here, where none may skip
failed=$((failed + tests_failed + tests_skipped))
done_step tests

# ----------------------------------------------------------- the package
step "the arm64 package (scripts/package.sh, Release)"
deb_ok() {
    run package as_builder "cd /src/velmora && BUILD_DIR=/src/build-package JOBS=$JOBS \
        bash scripts/package.sh -DCMAKE_TOOLCHAIN_FILE=/src/velmora/cmake/aarch64-linux-gnu.cmake \
        -DVELMORA_WERROR=ON" || return 1
    deb=$(ls "$build"/src/build-package/velmora_*_arm64.deb 2>/dev/null | head -1)
    if [ -z "$deb" ]; then
        ls "$build"/src/build-package/*.deb
        echo "no velmora_*_arm64.deb" >&2
        return 1
    fi
    local name=/src/build-package/$(basename "$deb")
    echo "$(basename "$deb"): Architecture $(chroot "$build" dpkg-deb -f "$name" Architecture)"
    echo "Depends: $(chroot "$build" dpkg-deb -f "$name" Depends)"
    [ "$(chroot "$build" dpkg-deb -f "$name" Architecture)" = arm64 ] || return 1
    # the program inside is an arm64 one
    chroot "$build" bash -c "dpkg-deb --fsys-tarfile $name | tar -xOf - ./usr/bin/velmora >/tmp/velmora.bin &&
        readelf -h /tmp/velmora.bin" | grep -q 'Machine: *AArch64'
}
deb=""
check "the arm64 package" deb_ok
if [ -n "$deb" ]; then
    mkdir -p "$out"
    cp "$deb" "$out/"
    echo "copied to $out/$(basename "$deb")"
fi
done_step package

if [ -n "$deb" ]; then
    step "a fresh Debian 12 arm64 (minbase, debootstrap --foreign, second stage under qemu) in $target"
    run debootstrap-target debootstrap --foreign --arch=arm64 --variant=minbase \
        bookworm "$target" "$mirror"
    run debootstrap-second chroot "$target" /debootstrap/debootstrap --second-stage
    mount_in proc "$target/proc"
    cp /etc/resolv.conf "$target/etc/resolv.conf"
    sources >"$target/etc/apt/sources.list"
    cp "$deb" "$target/tmp/velmora.deb"
    echo "dpkg --print-architecture: $(chroot "$target" dpkg --print-architecture)"
    done_step install

    step "dpkg -i $(basename "$deb"); apt-get -f install"
    installs() {
        chroot "$target" bash -c '
            export DEBIAN_FRONTEND=noninteractive
            apt-get update -q >/dev/null
            dpkg -i /tmp/velmora.deb >/dev/null 2>&1 || true   # fails on the missing libraries
            apt-get -f install -y -q >/tmp/apt.log 2>&1 || { tail -20 /tmp/apt.log; exit 1; }
            dpkg -s velmora | grep -q "^Status: install ok installed"'
    }
    check "the package installs" installs
    done_step install

    step "the program, as a new user, from the desktop entry's command (--version, --quit-when-shown)"
    version() {
        chroot "$target" bash -c '
            set -e
            exec=$(sed -n "s/^Exec=//p" /usr/share/applications/org.velmora.Velmora.desktop)
            command -v "$exec" >/dev/null
            test -n "$(fc-list :lang=zh family)" || { echo "no Chinese font installed" >&2; exit 1; }
            useradd -m clerk
            su - clerk -c "$exec --version"'
    }
    starts() {
        chroot "$target" bash -c '
            exec=$(sed -n "s/^Exec=//p" /usr/share/applications/org.velmora.Velmora.desktop)
            su - clerk -c "QT_QPA_PLATFORM=offscreen $exec --quit-when-shown" >/tmp/start.log 2>&1 ||
                { cat /tmp/start.log; exit 1; }
            test -d /home/clerk/.local/share/Velmora ||
                { echo "no data in the per-user location" >&2; exit 1; }'
    }
    check "--version" version
    check "--quit-when-shown" starts
    done_step install

    step "dpkg -r velmora"
    removes() { chroot "$target" bash -c 'dpkg -r velmora >/dev/null && ! test -e /usr/bin/velmora'; }
    check "the package removes" removes
    done_step install
fi

echo "== times (s): chroot ${took[chroot]:-0}, build ${took[build]:-0}," \
    "tests ${took[tests]:-0}, package ${took[package]:-0}," \
    "arm64 system and install ${took[install]:-0}, whole $((SECONDS - start))"
teardown
finished=1
echo "$passed passed, $failed failed"
