#!/usr/bin/env bash
# Cross-builds Qt 5 (qtbase, from Debian's source package) for 64-bit Windows with MinGW-w64, once, into
# a cache folder outside the repository, and prints the installed prefix. The build is reused while the
# source version, the configure options and the patches are unchanged; they make the cache key.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/posix-compilers.sh
source "$here/posix-compilers.sh"
cache=${VERDANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/verdane}
jobs=$(nproc)

configure_options=(
    -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
    -release -shared -opensource -confirm-license -nomake examples -nomake tests -make libs -make tools
    -no-opengl -no-dbus -no-icu -no-direct2d -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -schannel
    -no-feature-sql -no-feature-xml -no-feature-concurrent -no-feature-printer -no-feature-vulkan
    # Debian's tarball lacks the Wintab headers that tablet support needs; the client takes no tablet input.
    -no-feature-tabletevent
)

# Only what the client and its tests load: the modules, the platform plug-ins, the style and the picture
# formats; and the host tools that build against them.
modules=(corelib gui widgets network testlib winmain platformheaders platformsupport)
# Qt's own libjpeg, which the JPEG plug-in links statically.
libraries=(3rdparty-libjpeg)
tools=(moc rcc uic)
plugins=(platforms/windows platforms/minimal platforms/offscreen styles/windowsvista
    imageformats/gif imageformats/ico imageformats/jpeg)

version=$(apt-cache showsrc qtbase-opensource-src | sed -n 's/^Version: //p' | sort -V | tail -n 1)
if [ -z "$version" ]; then
    echo "apt knows no source of qtbase-opensource-src: scripts/install-deps.sh windows adds Debian's sources" >&2
    exit 1
fi
key=$( { echo "$version"; printf '%s\n' "${configure_options[@]}";
    cat "$here"/qt-patches/*.patch; } | sha256sum | cut -c1-16)
prefix=$cache/qt5-mingw-$key
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

# An interrupted build resumes from its configured tree. The log stays beside the prefix.
work=$cache/qt5-mingw-$key.work
[ -f "$work/build/config.summary" ] || rm -rf "$work"
mkdir -p "$work"
log=$prefix.build.log

build_qt() {
    use_posix_compilers "$work"

    cd "$work"
    if [ ! -f build/config.summary ]; then
        apt-get source --download-only qtbase-opensource-src="$version"
        dpkg-source -x qtbase-opensource-src_*.dsc src
        for patch in "$here"/qt-patches/*.patch; do
            patch -d src -p1 <"$patch"
        done
        mkdir build
        (cd build && ../src/configure -prefix "$prefix" "${configure_options[@]}")
    fi
    cd build
    make sub-src-qmake_all
    local built=("${modules[@]}" "${libraries[@]}" "${tools[@]}") installed=("${modules[@]}" "${tools[@]}")
    make -j"$jobs" -C src "${built[@]/#/sub-}"
    for plugin in "${plugins[@]}"; do
        make -j"$jobs" -C "src/plugins/$plugin"
    done

    make install_mkspecs sub-qmake-qmake-aux-pro-install_subtargets
    installed=("${installed[@]/#/sub-}")
    make -C src "${installed[@]/%/-install_subtargets}"
    for plugin in "${plugins[@]}"; do
        make -C "src/plugins/$plugin" install
    done
}

echo "Building Qt $version for MinGW-w64 into $prefix (about 25 minutes on 2 cores; log: $log)" >&2
trap '[ $? -eq 0 ] || { tail -n 40 "$log" >&2; echo "Qt build failed; full log: $log" >&2; }' EXIT
build_qt >>"$log" 2>&1
trap - EXIT
rm -rf "$work"
touch "$prefix/.complete"
echo "$prefix"
