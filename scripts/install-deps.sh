#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing verdane need; only what is missing.
# With `windows`, also what the Windows cross-build needs: MinGW-w64, Wine, and Debian's source archive,
# added as deb-src entries beside the machine's own deb entries where it has none.
set -euo pipefail

step="starting"
report() { [ "$1" -eq 0 ] || echo "install-deps.sh: failed while $step (exit $1)" >&2; }
trap 'report $?' EXIT

packages=(
    cmake ninja-build g++ pkg-config
    qtbase5-dev qtbase5-private-dev qt5-image-formats-plugins libcpp-httplib-dev libssl-dev zlib1g-dev
    xvfb xauth xdotool xclip imagemagick python3 python3-xlib openssl
    fonts-wqy-microhei
)
sources=/etc/apt/sources.list.d/verdane-deb-src.sources

# A deb-src entry for each address, suite and component of the apt sources' deb entries that no deb-src
# entry covers yet, in deb822 form; reads both the one-line and the deb822 formats, and skips our own file.
deb_src_entries() {
    local files=()
    [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
    for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && [ "$file" != "$sources" ] && files+=("$file")
    done
    [ ${#files[@]} -gt 0 ] || return 0
    awk '
        # extra: the Signed-By and Trusted lines of the entry, which its deb-src entry keeps.
        function entry(type, uri, suite, component, extra,   id) {
            sub(/\/+$/, "", uri)
            id = uri SUBSEP suite SUBSEP component
            if (type == "deb-src") {
                covered[id] = 1
            } else if (type == "deb" && !(id in wanted)) {
                wanted[id] = 1
                order[++count] = id
                extras[id] = extra
            }
        }
        # One deb822 stanza: every combination of its types, addresses, suites and components.
        function stanza(   t, u, s, c, nt, nu, ns, nc, i, j, k, l, extra) {
            if (tolower(field["enabled"]) != "no") {
                extra = options(field["signed-by"], field["trusted"])
                nt = split(field["types"], t, " "); nu = split(field["uris"], u, " ")
                ns = split(field["suites"], s, " "); nc = split(field["components"], c, " ")
                if (nc == 0) { nc = 1; c[1] = "" }
                for (i = 1; i <= nt; i++) for (j = 1; j <= nu; j++) for (k = 1; k <= ns; k++)
                    for (l = 1; l <= nc; l++) entry(t[i], u[j], s[k], c[l], extra)
            }
            delete field
            last = ""
        }
        function options(key, trusted) {
            return (key == "" ? "" : "Signed-By: " key "\n") (trusted == "" ? "" : "Trusted: " trusted "\n")
        }
        FNR == 1 { stanza() }
        FILENAME ~ /\.sources$/ {
            if ($0 ~ /^[ \t]*$/) { stanza(); next }
            if ($0 ~ /^#/) next
            if ($0 ~ /^[ \t]/ && last != "") { field[last] = field[last] "\n" $0; next }
            name = tolower(substr($0, 1, index($0, ":") - 1))
            value = substr($0, index($0, ":") + 1)
            gsub(/^[ \t]+|[ \t]+$/, "", value)
            field[name] = value
            last = name
            next
        }
        $1 == "deb" || $1 == "deb-src" {
            key = trusted = ""
            first = 2
            if ($2 ~ /^\[/) {
                for (first = 2; first <= NF; first++) {
                    option = $first
                    gsub(/[][]/, "", option)
                    if (option ~ /^signed-by=/) key = substr(option, 11)
                    if (option ~ /^trusted=/) trusted = substr(option, 9)
                    if ($first ~ /\]$/) break
                }
                first++
            }
            if (NF == first + 1) entry($1, $first, $(first + 1), "", options(key, trusted))
            for (i = first + 2; i <= NF; i++) entry($1, $first, $(first + 1), $i, options(key, trusted))
        }
        END {
            stanza()
            for (i = 1; i <= count; i++) {
                id = order[i]
                if (id in covered) continue
                split(id, part, SUBSEP)
                group = part[1] SUBSEP part[2]
                if (!(group in components)) { groups[++ngroups] = group; groupextra[group] = extras[id] }
                components[group] = components[group] (part[3] == "" ? "" : " " part[3])
            }
            for (g = 1; g <= ngroups; g++) {
                split(groups[g], part, SUBSEP)
                printf "%sTypes: deb-src\nURIs: %s\nSuites: %s\n", (g > 1 ? "\n" : ""), part[1], part[2]
                if (components[groups[g]] != "") printf "Components:%s\n", components[groups[g]]
                printf "%s", groupextra[groups[g]]
            }
        }
    ' "${files[@]}"
}

update_sources=
step="reading the apt sources"
if [ "${1:-}" = windows ]; then
    packages+=(mingw-w64 libz-mingw-w64-dev wine64 dpkg-dev zip)
    # Qt for Windows, its picture-format plug-ins and the tests' single-header HTTP library are built from
    # Debian's source packages.
    entries=$(deb_src_entries)
    if [ -n "$entries" ]; then
        if [ ! -f "$sources" ] || [ "$(cat "$sources")" != "$entries" ]; then
            update_sources="write"
        fi
    elif [ -f "$sources" ]; then
        update_sources="remove"
    fi
fi

step="checking which packages are installed"
missing=()
for package in "${packages[@]}"; do
    # dpkg-query fails for a package it has never seen, which is one way of missing.
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && [ -z "$update_sources" ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
case $update_sources in
    write)
        step="adding deb-src entries in $sources"
        echo "Adding Debian's source archive for the apt sources' deb entries: $sources"
        printf '%s\n' "$entries" | "${sudo[@]}" tee "$sources" >/dev/null
        ;;
    remove)
        step="removing $sources, which other deb-src entries now cover"
        "${sudo[@]}" rm "$sources"
        ;;
esac
step="updating apt's package lists (apt-get update)"
"${sudo[@]}" apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
    step="installing ${missing[*]}"
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
