#!/usr/bin/env bash
# Installs the Debian packages Velmora needs to build, run and test, when they
# are missing. Non-interactive; uses sudo only when not run as root.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev qt6-translations-l10n
    libsqlite3-dev libsodium-dev zlib1g-dev libxlsxwriter-dev libminizip-dev mdbtools-dev
    libpoppler-cpp-dev poppler-utils
    postgresql libpq-dev libqt6sql6-psql openssl
    fonts-noto-cjk xvfb xauth ccache binutils
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
