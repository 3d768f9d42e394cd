#!/bin/sh
# Draws the client's bundled pictures and the demo server's pictures with
# ImageMagick. Every shape is drawn at 4x (or larger) and reduced, which gives
# clean anti-aliased edges at the final size.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
res="$top/src/resource"
static="$top/demo/content/static"
mkdir -p "$res" "$static"

# Metadata (timestamps, comments) is stripped so reruns give identical files.
png_out="-strip -define png:exclude-chunks=date,time"

# down.png: 16x16 grey triangle pointing down.
convert -size 64x64 xc:none -fill '#8A8A8A' -stroke none \
    -draw 'polygon 12,22 52,22 32,45' \
    -filter box -resize 16x16 $png_out "PNG32:$res/down.png"

# custom_service_btn_icon.png: 32x32 white outline headset. Open paths use
# round caps and joins; ImageMagick 6 may stroke a closing chord otherwise.
round='stroke-linecap round stroke-linejoin round'
convert -size 128x128 xc:none -fill none -stroke white -strokewidth 8 \
    -draw "$round path 'M 22,62 C 22,38.8 40.8,20 64,20 C 87.2,20 106,38.8 106,62'" \
    -draw 'roundrectangle 10,58 34,88 8,8' \
    -draw 'roundrectangle 94,58 118,88 8,8' \
    -draw "$round path 'M 22,88 C 22,102 32,108 50,108'" \
    -fill white -draw 'roundrectangle 50,103 70,113 5,5' \
    -filter box -resize 32x32 $png_out "PNG32:$res/custom_service_btn_icon.png"

# static/icon.png: 64x64 logo, a green rounded square with a white leaf.
convert -size 256x256 gradient:'#5CC98A'-'#1E7F57' -alpha set \
    \( -size 256x256 xc:none -fill white -draw 'roundrectangle 8,8 247,247 52,52' \) \
    -compose DstIn -composite \
    -compose Over -fill white -stroke none \
    -draw 'path "M 70,186 C 66,112 110,66 194,62 C 192,146 148,190 70,186 Z"' \
    -fill none -stroke '#2A8C5F' -strokewidth 9 \
    -draw "$round path 'M 86,170 C 112,136 140,110 176,82'" \
    -stroke white -strokewidth 12 \
    -draw "$round path 'M 70,186 L 52,204'" \
    -filter box -resize 64x64 $png_out "PNG32:$static/icon.png"

# static/background.jpg: 900x600 calm green/teal gradient; the shapes stay in
# the right third so the left part, where the interface sits, remains plain.
# A faint fixed-seed noise keeps the gradient from banding after JPEG coding.
convert -seed 7 -size 600x900 gradient:'#F2FAF6'-'#CBEBE1' -rotate -90 \
    \( -size 900x600 xc:none \
        -fill '#7CCBB0' -draw 'circle 800,140 800,300' \
        -fill '#5FB89D' -draw 'circle 890,480 890,650' \
        -fill '#9ADBC4' -draw 'circle 690,530 690,605' \
        -channel A -evaluate multiply 0.18 +channel -blur 0x12 \) \
    -compose Over -composite \
    \( -size 900x600 xc:none -fill none -stroke '#FFFFFF' -strokewidth 2.5 \
        -draw "$round path 'M 610,600 C 690,470 790,430 900,420'" \
        -draw "$round path 'M 660,600 C 730,500 820,470 900,466'" \
        -channel A -evaluate multiply 0.55 +channel \) \
    -compose Over -composite \
    -attenuate 0.25 +noise Uniform \
    -strip -sampling-factor 4:2:0 -quality 92 "$static/background.jpg"

echo "pictures written to $res and $static"
