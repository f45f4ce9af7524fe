#!/usr/bin/env bash
# Regenerates the drawn assets beside this script: the splash picture (800 x 641, progressive
# colour JPEG) and the program icon (make_icon.py). Needs ImageMagick, fontconfig and Python 3.
set -euo pipefail
cd "$(dirname "$0")"

font() { fc-match -f '%{file}' "$1"; }
latin_bold=$(font 'DejaVu Sans:bold')
latin=$(font 'DejaVu Sans')
song=$(font 'Noto Serif CJK SC')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

W=800
H=641

# Night-blue backdrop with a soft glow behind the module and a faint engineering grid.
convert -size ${W}x${H} gradient:'#12386a'-'#050f1f' "$work/base.png"
convert -size 760x760 radial-gradient:'#28578c'-'#000000' "$work/glow.png"
grid=()
for x in $(seq 0 40 $W); do grid+=(-draw "line $x,0 $x,$H"); done
for y in $(seq 0 40 $H); do grid+=(-draw "line 0,$y $W,$y"); done
convert "$work/base.png" \
    "$work/glow.png" -geometry +230-60 -compose screen -composite -compose over \
    -fill 'rgba(150,190,255,0.07)' -stroke 'rgba(150,190,255,0.07)' -strokewidth 1 "${grid[@]}" \
    "$work/backdrop.png"

# A DIN-rail module: rail behind, light housing, green terminal blocks top and bottom,
# a dark front panel with status LEDs and eight channel marks.
module=(
    -fill '#8d98a6' -stroke '#5d6876' -strokewidth 2
    -draw 'rectangle 420,318 790,350'
    -fill '#6f7a88' -stroke none -draw 'rectangle 420,328 790,340'
    -fill '#dde3ea' -stroke '#9aa6b4' -strokewidth 3
    -draw 'roundrectangle 500,120 720,548 14,14'
    -fill '#2f8f4e' -stroke '#1f6436' -strokewidth 2
    -draw 'roundrectangle 512,132 708,196 6,6'
    -draw 'roundrectangle 512,472 708,536 6,6'
    -fill '#1b2633' -stroke '#0d141c' -strokewidth 2
    -draw 'roundrectangle 526,220 694,448 8,8'
)
for i in 0 1 2 3 4 5 6 7; do
    cx=$((530 + i * 23))
    module+=(-fill '#c9d1da' -stroke '#6b7582' -strokewidth 1.5
        -draw "circle $cx,164 $((cx + 7)),164" -draw "circle $cx,504 $((cx + 7)),504"
        -stroke '#4b5562' -strokewidth 2
        -draw "line $((cx - 4)),164 $((cx + 4)),164" -draw "line $((cx - 4)),504 $((cx + 4)),504")
done
for i in 0 1 2 3; do
    y=$((300 + i * 34))
    module+=(-stroke none -fill '#ff8a3d' -draw "rectangle 548,$y 568,$((y + 6))"
        -fill '#ff8a3d' -draw "rectangle 652,$y 672,$((y + 6))")
done
module+=(
    -stroke none -fill '#46e07a' -draw 'circle 552,248 558,248'
    -fill '#ffcc33' -draw 'circle 580,248 586,248'
    -fill '#5a6675' -draw 'rectangle 546,270 674,272'
)

convert "$work/backdrop.png" "${module[@]}" \
    -font "$latin_bold" -pointsize 15 -fill '#e8eef5' -stroke none \
    -annotate +604+254 'TQM5516' \
    -font "$latin_bold" -pointsize 80 -fill 'rgba(0,0,0,0.35)' -annotate +47+245 'TQM5516' \
    -fill '#ffffff' -annotate +44+242 'TQM5516' \
    -fill '#ff8a3d' -draw 'rectangle 48,266 300,270' \
    -font "$song" -pointsize 34 -fill '#dce8f7' -annotate +48+338 '八通道温度变送模块' \
    -font "$latin" -pointsize 20 -fill '#9fbbe0' \
    -annotate +48+380 '8-channel temperature transmitter' \
    -annotate +48+410 'Modbus RTU  ·  RS-485' \
    -font "$latin" -pointsize 15 -fill '#7f9cc4' \
    -annotate +48+590 'PT100 · PT1000 · K · J · R · S · T · E · B · N · mV · NTC' \
    -quality 88 -sampling-factor 2x2 -interlace JPEG -strip splash.jpg

python3 make_icon.py
