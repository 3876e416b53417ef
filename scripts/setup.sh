#!/bin/sh
# Installs every Debian package the build, the game and the tests need.
# Does nothing when they are all present.
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config
nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-svg-dev
qt6-websockets-dev libqt6sql6-sqlite libqt6svg6
qt6-qpa-plugins qcoro-qt6-dev
libgl1-mesa-dev libgl1-mesa-dri libegl1 libegl-mesa0 mesa-utils
xvfb xauth libxcb1-dev fonts-noto-cjk fonts-noto-color-emoji
nodejs chromium
clang libclang-rt-dev
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

echo "setup: installing$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
