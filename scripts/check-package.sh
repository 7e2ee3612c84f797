#!/usr/bin/env bash
# Installs the Debian package on a fresh, minimal Debian 12 (a debootstrap
# chroot in a temporary folder) the way an IT person would: dpkg -i, then
# apt-get -f install. Then checks that the program starts as a new user from
# its desktop entry's command, keeps its data in the per-user data location,
# finds a Chinese font, and that dpkg -r removes it. Needs root and the
# network (the Debian mirror); the package is built first when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" != 0 ]; then
    echo "check-package.sh must run as root (it builds a chroot)" >&2
    exit 1
fi
deb=$(ls build-package/velmora_*.deb 2>/dev/null | head -1 || true)
if [ -z "$deb" ]; then
    bash scripts/package.sh
    deb=$(ls build-package/velmora_*.deb | head -1)
fi
command -v debootstrap >/dev/null || apt-get install -y -q debootstrap >/dev/null
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

root=$(mktemp -d /tmp/velmora-deb12.XXXXXX)
chmod 755 "$root" # the root of the new system
cleanup() {
    umount "$root/proc" 2>/dev/null || true
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT

echo "== a fresh Debian 12 (minbase) in $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 ||
    { tail -20 "$root.log"; exit 1; }
rm -f "$root.log"
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/velmora.deb"

echo "== dpkg -i $(basename "$deb"); apt-get -f install"
chroot "$root" bash -c '
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null
    dpkg -i /tmp/velmora.deb >/dev/null 2>&1 || true   # fails on the missing libraries
    apt-get -f install -y -q >/tmp/apt.log 2>&1 || { tail -20 /tmp/apt.log; exit 1; }
    dpkg -s velmora | grep -q "^Status: install ok installed"'

echo "== the program, as a new user, from the desktop entry's command"
chroot "$root" bash -c '
    set -e
    desktop=/usr/share/applications/org.velmora.Velmora.desktop
    grep -q "^Name=Velmora管理系统$" "$desktop"
    grep -q "^Categories=Office;Finance;$" "$desktop"
    exec=$(sed -n "s/^Exec=//p" "$desktop")
    command -v "$exec" >/dev/null
    ls /usr/share/icons/hicolor/48x48/apps/org.velmora.Velmora.png /usr/share/metainfo/org.velmora.Velmora.metainfo.xml >/dev/null
    test -n "$(fc-list :lang=zh family)" || { echo "no Chinese font installed" >&2; exit 1; }
    useradd -m clerk
    su - clerk -c "$exec --version"
    su - clerk -c "QT_QPA_PLATFORM=offscreen $exec --quit-when-shown" >/tmp/start.log 2>&1 ||
        { cat /tmp/start.log; exit 1; }
    test -d /home/clerk/.local/share/Velmora || { echo "no data in the per-user location" >&2; exit 1; }'

echo "== dpkg -r velmora"
chroot "$root" bash -c 'dpkg -r velmora >/dev/null && ! test -e /usr/bin/velmora'
echo "== the package installs, starts and removes cleanly on a fresh Debian 12"
