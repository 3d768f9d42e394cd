#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing verdane need; only what is missing.
# With `windows`, also what the Windows cross-build needs: MinGW-w64, Wine and Debian's source archive.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qtbase5-dev qtbase5-private-dev qt5-image-formats-plugins libcpp-httplib-dev
    xvfb xauth xdotool xclip imagemagick python3 python3-xlib
    fonts-wqy-microhei
)
sources=
if [ "${1:-}" = windows ]; then
    packages+=(mingw-w64 libz-mingw-w64-dev wine64 dpkg-dev zip)
    sources=/etc/apt/sources.list.d/verdane-deb-src.sources
    grep -qs "^Types: deb-src" /etc/apt/sources.list.d/*.sources && sources=
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && [ -z "$sources" ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if [ -n "$sources" ]; then
    # Qt for Windows and the tests' single-header HTTP library are built from Debian's source packages.
    printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: bookworm" "Components: main" \
        "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" | "${sudo[@]}" tee "$sources" >/dev/null
fi
"${sudo[@]}" apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
