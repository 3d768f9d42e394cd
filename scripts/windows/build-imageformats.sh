#!/usr/bin/env bash
# Cross-builds Qt's separate picture-format plug-ins (qtimageformats: WebP, TIFF, TGA, WBMP, ICNS) for
# 64-bit Windows against the Qt that build-qt.sh made (its prefix is the one argument), once, into a cache
# folder of their own, and prints that folder: imageformats/ holds the plug-ins, notices/ the notices of the
# libraries they bundle, source.txt where the source came from. Also installs the plug-ins into that Qt's
# plug-in folder, where the tests load them from. libwebp and libtiff are built from the copies bundled in
# the source; libtiff's deflate codec links MinGW-w64's static zlib. Nothing else ships with them.
#
# The source is Debian's source package when the archive serves it, and otherwise Qt's tarball named by
# VERDANE_QTIMAGEFORMATS_SOURCE, which must have the SHA-256 below. The cache key is a hash of the Qt
# prefix, the source, the configure options and the patches.
set -euo pipefail

qt=${1:?usage: build-imageformats.sh QT_PREFIX}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/posix-compilers.sh
source "$here/posix-compilers.sh"
cache=${VERDANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/verdane}
jobs=$(nproc)
package=qtimageformats-opensource-src
tarball_sha256=83f6a009bb5e761168ffc7e57604f5121f992f88793a2625b44c9144a35eedc8

configure_options=(-qt-webp -qt-tiff -no-jasper -no-mng)
plugins=(webp tiff tga wbmp icns)

key_of() {
    { echo "$qt"; echo "$1"; printf '%s\n' "${configure_options[@]}" "${plugins[@]}";
        cat "$here"/qtimageformats-patches/*.patch; } | sha256sum | cut -c1-16
}
debian_version=$(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -V | tail -n 1)
debian_source="Debian's source package $package=$debian_version"
tarball_source="the Qt Project's source tarball of the module for Qt 5.15.8,
  qtimageformats-everywhere-src-5.15.8.tar.xz (SHA-256 $tarball_sha256)"

# The plug-ins go into the Qt prefix too, whose own build may be newer than theirs.
install_into_qt() {
    mkdir -p "$qt/plugins/imageformats"
    cp "$prefix"/imageformats/*.dll "$qt/plugins/imageformats/"
    echo "$prefix"
}

# A build from either source is reused; Debian's is preferred when both are at hand.
for origin in ${debian_version:+"$debian_source"} "$tarball_source"; do
    prefix=$cache/qtimageformats-mingw-$(key_of "$origin")
    if [ -f "$prefix/.complete" ]; then
        install_into_qt
        exit 0
    fi
done

# Unpacks the source into $work/src and names it in $origin.
unpack() {
    if [ -n "$debian_version" ] && (cd "$work" && apt-get source -qq --download-only "$package=$debian_version"); then
        dpkg-source -x "$work/${package}_"*.dsc "$work/src"
        origin=$debian_source
        return
    fi
    echo "Debian's archive does not serve $package; using \$VERDANE_QTIMAGEFORMATS_SOURCE" >&2
    local tarball=${VERDANE_QTIMAGEFORMATS_SOURCE:-}
    if [ -z "$tarball" ] || [ ! -f "$tarball" ]; then
        echo "VERDANE_QTIMAGEFORMATS_SOURCE must name qtimageformats-everywhere-src-5.15.8.tar.xz" \
            "(it names '${tarball}')" >&2
        return 1
    fi
    if ! echo "$tarball_sha256  $tarball" | sha256sum --check --quiet; then
        echo "Refusing $tarball: its SHA-256 is not $tarball_sha256" >&2
        return 1
    fi
    mkdir "$work/src"
    tar -xJf "$tarball" -C "$work/src" --strip-components=1
    origin=$tarball_source
}

build() {
    use_posix_compilers "$work"
    for patch in "$here"/qtimageformats-patches/*.patch; do
        patch -d "$work/src" -p1 <"$patch"
    done
    mkdir "$work/build"
    cd "$work/build"
    "$qt/bin/qmake" ../src -- "${configure_options[@]}"
    make qmake_all
    make -j"$jobs" -C src/plugins/imageformats "${plugins[@]/#/sub-}"
}

work=$cache/qtimageformats-mingw.work
rm -rf "$work" && mkdir -p "$work"
unpack >&2
prefix=$cache/qtimageformats-mingw-$(key_of "$origin")
log=$prefix.build.log
echo "Building Qt's picture-format plug-ins for MinGW-w64 from $origin into $prefix (log: $log)" >&2
trap '[ $? -eq 0 ] || { tail -n 40 "$log" >&2; echo "Building the picture-format plug-ins failed; full log: $log" >&2; }' EXIT
(build) >"$log" 2>&1
trap - EXIT

rm -rf "$prefix" && mkdir -p "$prefix/imageformats"
for plugin in "${plugins[@]}"; do
    cp "$work/build/plugins/imageformats/q$plugin.dll" "$prefix/imageformats/"
done
python3 "$here/notices.py" "$work/src" "$prefix/notices" src/3rdparty/libwebp src/3rdparty/libtiff
echo "$origin" >"$prefix/source.txt"
rm -rf "$work"
touch "$prefix/.complete"
install_into_qt
