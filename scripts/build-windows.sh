#!/usr/bin/env bash
# Builds verdane for 64-bit Windows with MinGW-w64, runs its unit tests and its end-to-end test under Wine
# (in Xvfb), and packs the deployable folder into build-windows/verdane-windows-x64.zip.
# Qt for Windows is built once (about 25 minutes on 2 cores) into the cache folder
# ${VERDANE_CACHE:-~/.cache/verdane}, with the Wine prefix and the tests' HTTP library header.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cache=${VERDANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/verdane}
build=$top/build-windows
deploy=$build/verdane-windows-x64
mingw=x86_64-w64-mingw32
"$top/scripts/install-deps.sh" windows

# The tests' HTTP server is cpp-httplib's single header, taken from Debian's source package.
httplib_dir() {
    local version dir
    version=$(apt-cache showsrc cpp-httplib | sed -n 's/^Version: //p' | sort -V | tail -n 1)
    dir=$cache/cpp-httplib-$version
    if [ ! -f "$dir/httplib.h" ]; then
        rm -rf "$dir.work" && mkdir -p "$dir.work" "$dir"
        (cd "$dir.work" && apt-get source -qq --download-only "cpp-httplib=$version" \
            && dpkg-source -x ./*.dsc src) >/dev/null 2>&1
        cp "$dir.work/src/httplib.h" "$dir/" && rm -rf "$dir.work"
    fi
    echo "$dir"
}

# Runtime libraries of the posix thread-model compilers.
runtime_dlls() {
    for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
        "$mingw-g++-posix" -print-file-name="$dll"
    done
}

# verdane.exe with what it loads, stripped: the Qt libraries, the platform plug-in, the style, the picture
# formats this Qt has, and the MinGW runtime.
assemble() {
    local qt=$1
    rm -rf "$deploy" && mkdir -p "$deploy"/{platforms,styles,imageformats}
    cp "$build/src/verdane.exe" "$deploy/"
    cp "$qt"/bin/Qt5{Core,Gui,Widgets,Network}.dll $(runtime_dlls) "$deploy/"
    cp "$qt/plugins/platforms/qwindows.dll" "$deploy/platforms/"
    cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$deploy/styles/"
    cp "$qt"/plugins/imageformats/q{gif,ico,jpeg}.dll "$deploy/imageformats/"
    find "$deploy" -name '*.exe' -o -name '*.dll' | xargs "$mingw-strip" --strip-unneeded
    rm -f "$deploy.zip"
    (cd "$build" && zip -qr9 "$deploy.zip" "$(basename "$deploy")")
}

qt=$("$top/scripts/windows/build-qt.sh")

# The end-to-end test serves its product with the demo server, which runs on the build machine.
cmake -S "$top" -B "$top/build" -G Ninja >/dev/null
cmake --build "$top/build" --target verdane-demo-server

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$top/scripts/windows/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$qt" \
    -DVERDANE_BUILD_DEMO=OFF -DVERDANE_HTTPLIB_INCLUDE_DIR="$(httplib_dir)" \
    -DVERDANE_E2E_SERVER="$top/build/demo/verdane-demo-server" -DVERDANE_E2E_CLIENT="$deploy/verdane.exe" \
    >/dev/null
cmake --build "$build"
assemble "$qt"

export WINEPREFIX=$cache/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The tests find Qt and the runtime through Wine's search path; Wine maps the root folder to drive Z.
export WINEPATH="Z:$qt/bin;Z:$(dirname "$(runtime_dlls | head -n 1)");Z:/usr/$mingw/lib"
# The offscreen platform draws text with the fonts in Qt's own font folder, which Qt no longer ships.
mkdir -p "$qt/lib/fonts" && cp -u /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$qt/lib/fonts/"
[ -f "$WINEPREFIX/system.reg" ] || xvfb-run -a /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
# Qt writes its log and the test results to the debug channel when no console is attached, and Wine drops
# wide debug strings; it also keeps QT_ variables from Windows programs, but not the prefix's own.
/usr/lib/wine/wine64 reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /d 1 /f >/dev/null 2>&1
# Xvfb has no window manager, and Wine waits 2 s for one to withdraw each window it manages as it hides;
# unmanaged windows hide at once.
/usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
# Those commands leave Wine's server running without a display for a while; the tests must start their own.
/usr/lib/wine/wineserver -w
echo "Windows package: $deploy.zip ($(du -k "$deploy.zip" | cut -f1) KiB)"
(cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --timeout 300)
