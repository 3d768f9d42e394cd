#!/usr/bin/env bash
# Builds verdane for 64-bit Windows with MinGW-w64, runs its unit tests and its end-to-end test under Wine
# (in Xvfb), and packs the deployable folder, with the licences of all it ships, into
# build-windows/verdane-windows-x64.zip.
# Qt for Windows (about 25 minutes on 2 cores) and its picture-format plug-ins are built once into the cache
# folder ${VERDANE_CACHE:-~/.cache/verdane}, with the Wine prefix, the tests' HTTP library header and Qt's
# notices.
#
# A release: VERDANE_BOOTSTRAP_URL, VERDANE_PRODUCT_ID and VERDANE_APP_ICON, when set, are compiled into
# the packed program, which is then built apart in build-windows/release. The tests always run on a program
# built for the demo server, packed in build-windows/verdane-windows-x64 with the same libraries.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cache=${VERDANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/verdane}
build=$top/build-windows
deploy=$build/verdane-windows-x64
mingw=x86_64-w64-mingw32

step="starting"
report() { [ "$1" -eq 0 ] || echo "build-windows.sh: failed while $step (exit $1)" >&2; }
trap 'report $?' EXIT

# Runs a command with its output in a log file, which is shown when the command fails.
quietly() {
    local log=$1 status=0
    shift
    "$@" >"$log" 2>&1 || status=$?
    [ $status -eq 0 ] || cat "$log" >&2
    return $status
}

newest_source_version() {
    apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

# Unpacks a version of a Debian source package into WORK/src.
unpack_debian_source() {
    local package=$1 version=$2 work=$3
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && apt-get source -qq --download-only "$package=$version") \
        && dpkg-source -x "$work/${package}_"*.dsc "$work/src"
}

# The tests' HTTP server is cpp-httplib's single header, taken from Debian's source package.
httplib_dir() {
    local version dir
    version=$(newest_source_version cpp-httplib)
    dir=$cache/cpp-httplib-$version
    if [ ! -f "$dir/httplib.h" ]; then
        quietly "$dir.log" unpack_debian_source cpp-httplib "$version" "$dir.work"
        mkdir -p "$dir" && cp "$dir.work/src/httplib.h" "$dir/" && rm -rf "$dir.work" "$dir.log"
    fi
    echo "$dir"
}

# Qt's licence texts and the notices of the code that the built modules bundle (from its
# qt_attribution.json files), from the source package that build-qt.sh built.
qt_bundled=(src/3rdparty/{zlib,libpng,libjpeg,harfbuzz-ng,pcre2,freetype,double-conversion,tinycbor,md4c}
    src/3rdparty/{sha1,sha3,md4,md5,rfc6234,easing,freebsd,icc} src/corelib/{text,codecs,io} src/gui/{painting,text})
qt_notices_dir() {
    local version dir
    version=$(newest_source_version qtbase-opensource-src)
    dir=$cache/qt5-notices-$version-$(printf '%s\n' "${qt_bundled[@]}" | sha256sum | cut -c1-8)
    if [ ! -f "$dir/.complete" ]; then
        quietly "$dir.log" unpack_debian_source qtbase-opensource-src "$version" "$dir.work"
        rm -rf "$dir" && mkdir -p "$dir"
        cp "$dir.work/src/LICENSE.LGPL3" "$dir.work/src/LICENSE.GPL3" "$dir/"
        python3 "$top/scripts/windows/notices.py" "$dir.work/src" "$dir/third-party" "${qt_bundled[@]}"
        echo "$version" >"$dir/version.txt"
        rm -rf "$dir.work" "$dir.log"
        touch "$dir/.complete"
    fi
    echo "$dir"
}

# Runtime libraries of the posix thread-model compilers.
runtime_dlls() {
    local dll
    for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
        "$mingw-g++-posix" -print-file-name="$dll"
    done
}

# The licences and notices of everything in the package, and where Qt's source is.
licences() {
    local folder=$1/LICENSES
    mkdir -p "$folder"/{Qt/patches/qtbase,Qt/patches/qtimageformats,MinGW-w64}
    cp "$qt_notices"/LICENSE.{LGPL3,GPL3} "$folder/Qt/"
    cp -r "$qt_notices/third-party" "$folder/Qt/"
    cp "$formats"/notices/*.txt "$folder/Qt/third-party/"
    cp "$top"/scripts/windows/qt-patches/*.patch "$folder/Qt/patches/qtbase/"
    cp "$top"/scripts/windows/qtimageformats-patches/*.patch "$folder/Qt/patches/qtimageformats/"
    cp /usr/share/doc/gcc-mingw-w64-base/copyright "$folder/MinGW-w64/gcc-runtime.txt"
    cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$folder/MinGW-w64/mingw-w64.txt"
    cp /usr/share/common-licenses/GPL-3 "$folder/MinGW-w64/GPL-3.txt"
    cp /usr/share/doc/libz-mingw-w64-dev/copyright "$folder/zlib.txt"
    cat >"$folder/README.txt" <<EOF
verdane for Windows ships these libraries, each under its own licence.

Qt $(sed 's/+.*//' "$qt_notices/version.txt") (Qt5Core.dll, Qt5Gui.dll, Qt5Widgets.dll, Qt5Network.dll and the plug-ins in
platforms/, styles/ and imageformats/) is used under the GNU Lesser General Public License version 3
(Qt/LICENSE.LGPL3), which adds to the GNU General Public License version 3 (Qt/LICENSE.GPL3). The code
that these Qt libraries bundle is listed with its licences in Qt/third-party/. You may replace them with
your own builds of the same Qt version.

Qt's source, as built here:
- qtbase: Debian's source package qtbase-opensource-src, version $(cat "$qt_notices/version.txt")
  (on Debian 12: apt-get source qtbase-opensource-src=$(cat "$qt_notices/version.txt")), with the changes
  in Qt/patches/qtbase/.
- qtimageformats, for the WebP, TIFF, TGA, WBMP and ICNS plug-ins: $(cat "$formats/source.txt"),
  with the changes in Qt/patches/qtimageformats/.
verdane's source holds the scripts that configure and build both (scripts/windows/).

The MinGW-w64 runtime: libstdc++-6.dll and libgcc_s_seh-1.dll are GCC's runtime libraries, under the
GNU General Public License version 3 with the GCC Runtime Library Exception (MinGW-w64/gcc-runtime.txt,
MinGW-w64/GPL-3.txt); libwinpthread-1.dll and the start-up code in every program and library are
MinGW-w64's (MinGW-w64/mingw-w64.txt).

zlib, as MinGW-w64 builds it, linked into $(zlib_users "$1"): zlib.txt.
EOF
}

# The package's files that link MinGW-w64's static zlib, told by its version banner.
zlib_users() {
    local version
    version=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "/usr/$mingw/include/zlib.h")
    (cd "$1" && { grep -l -a -F "inflate $version Copyright" verdane.exe imageformats/*.dll || true; }) \
        | paste -sd ' ' -
}

# A folder with the program and what it loads, stripped: the Qt libraries, the platform plug-in, the
# style, the picture formats, the MinGW runtime, and the licences.
assemble() {
    local program=$1 folder=$2
    rm -rf "$folder" && mkdir -p "$folder"/{platforms,styles,imageformats}
    cp "$program" "$folder/verdane.exe"
    cp "$qt"/bin/Qt5{Core,Gui,Widgets,Network}.dll "${runtime[@]}" "$folder/"
    cp "$qt/plugins/platforms/qwindows.dll" "$folder/platforms/"
    cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"
    cp "$qt"/plugins/imageformats/q{gif,ico,jpeg}.dll "$formats"/imageformats/*.dll "$folder/imageformats/"
    find "$folder" \( -name '*.exe' -o -name '*.dll' \) -exec "$mingw-strip" --strip-unneeded {} +
    licences "$folder"
}

step="installing the build's packages (scripts/install-deps.sh windows)"
"$top/scripts/install-deps.sh" windows

step="building Qt for Windows (scripts/windows/build-qt.sh)"
qt=$("$top/scripts/windows/build-qt.sh")
step="building Qt's picture-format plug-ins (scripts/windows/build-imageformats.sh)"
formats=$("$top/scripts/windows/build-imageformats.sh" "$qt")
step="taking Qt's licences and notices from its source package"
qt_notices=$(qt_notices_dir)
step="taking cpp-httplib's header from its source package"
httplib=$(httplib_dir)
runtime_list=$(runtime_dlls)
mapfile -t runtime <<<"$runtime_list"

step="building the demo server for the end-to-end test"
# The end-to-end test serves its product with the demo server, which runs on the build machine.
cmake -S "$top" -B "$top/build" -G Ninja >/dev/null
cmake --build "$top/build" --target verdane-demo-server

step="building verdane and its tests for Windows"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$top/scripts/windows/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$qt" \
    -DVERDANE_BUILD_DEMO=OFF -DVERDANE_HTTPLIB_INCLUDE_DIR="$httplib" \
    -DVERDANE_E2E_SERVER="$top/build/demo/verdane-demo-server" -DVERDANE_E2E_CLIENT="$deploy/verdane.exe" \
    >/dev/null
cmake --build "$build"
step="packing the tested program"
assemble "$build/src/verdane.exe" "$deploy"

# The release's constants go on the command line when given, and out of its cache when not.
options=() given=()
for name in VERDANE_BOOTSTRAP_URL VERDANE_PRODUCT_ID VERDANE_APP_ICON; do
    if [ -n "${!name:-}" ]; then
        options+=("-D$name=${!name}") given+=("$name=${!name}")
    else
        options+=("-U$name")
    fi
done
packed=$deploy
if [ ${#given[@]} -gt 0 ]; then
    step="building the release program with ${given[*]}"
    cmake -S "$top" -B "$build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$top/scripts/windows/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$qt" \
        -DVERDANE_BUILD_TESTS=OFF -DVERDANE_BUILD_DEMO=OFF "${options[@]}" >/dev/null
    cmake --build "$build/release" --target verdane
    step="checking the release program's Windows resources"
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/release/CMakeCache.txt")
    python3 "$top/tests/windows/resources.py" "$build/release/src/verdane.exe" "$version"
    step="packing the release program"
    packed=$build/release/verdane-windows-x64
    assemble "$build/release/src/verdane.exe" "$packed"
fi
rm -f "$deploy.zip"
(cd "$(dirname "$packed")" && zip -qr9 "$deploy.zip" "$(basename "$packed")")

step="preparing the Wine prefix"
export WINEPREFIX=$cache/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The tests find Qt and the runtime through Wine's search path; Wine maps the root folder to drive Z.
export WINEPATH="Z:$qt/bin;Z:${runtime[0]%/*};Z:/usr/$mingw/lib"
# The offscreen platform draws text with the fonts in Qt's own font folder, which Qt no longer ships.
mkdir -p "$qt/lib/fonts" && cp -u /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$qt/lib/fonts/"
mkdir -p "$cache/logs"
[ -f "$WINEPREFIX/system.reg" ] || quietly "$cache/logs/wineboot.log" xvfb-run -a /usr/lib/wine/wine64 wineboot -i
# Qt writes its log and the test results to the debug channel when no console is attached, and Wine drops
# wide debug strings; it also keeps QT_ variables from Windows programs, but not the prefix's own.
quietly "$cache/logs/wine-reg.log" /usr/lib/wine/wine64 reg add 'HKCU\Environment' \
    /v QT_FORCE_STDERR_LOGGING /d 1 /f
# Xvfb has no window manager, and Wine waits 2 s for one to withdraw each window it manages as it hides;
# unmanaged windows hide at once.
quietly "$cache/logs/wine-reg.log" /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' \
    /v Managed /d N /f
# Those commands leave Wine's server running without a display for a while; the tests must start their own.
/usr/lib/wine/wineserver -w
echo "Windows package: $deploy.zip ($(du -k "$deploy.zip" | cut -f1) KiB), from $packed"

step="running the tests under Wine (ctest in $build)"
(cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --timeout 300)
