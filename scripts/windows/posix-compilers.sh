# shellcheck shell=bash
# Sourced by the Windows build scripts. Puts the posix thread-model MinGW-w64 compilers first on PATH under
# their unsuffixed names, which otherwise name the win32 model; Qt needs the posix model's C++11 threads.
use_posix_compilers() {
    local bin=$1/bin
    mkdir -p "$bin"
    for tool in gcc g++; do
        ln -sf "$(command -v x86_64-w64-mingw32-$tool-posix)" "$bin/x86_64-w64-mingw32-$tool"
    done
    export PATH=$bin:$PATH
}
