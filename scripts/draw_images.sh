#!/usr/bin/env bash
# Draws the two images of the program: the main window's banner and the invoice logo, each at its
# size and at twice its size (name@2x.png) for screens with two device pixels to a point.
# Run it again to remake them after changing a colour or a text here.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
im=/usr/bin/convert
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
sans=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

# Banner: a night-blue band with a road line, a spanner badge and the garage's name; every length
# is given at 1x and multiplied by the scale s.
banner() {
    local s=$1 out=$2
    $im -size $((1400 * s))x$((200 * s)) gradient:'#0d2b45-#1f5f8b' \
        -fill '#f2b632' -draw "rectangle 0,$((178 * s)) $((1400 * s)),$((186 * s))" \
        -fill '#ffffff' -draw "rectangle $((40 * s)),$((181 * s)) $((90 * s)),$((183 * s)) rectangle $((140 * s)),$((181 * s)) $((190 * s)),$((183 * s)) rectangle $((240 * s)),$((181 * s)) $((290 * s)),$((183 * s))" \
        -fill '#f2b632' -draw "circle $((110 * s)),$((90 * s)) $((110 * s)),$((30 * s))" \
        -fill '#0d2b45' -draw "circle $((110 * s)),$((90 * s)) $((110 * s)),$((42 * s))" \
        -stroke '#f2b632' -strokewidth $((14 * s)) -draw "line $((80 * s)),$((120 * s)) $((140 * s)),$((60 * s))" -stroke none \
        -fill '#f2b632' -draw "circle $((143 * s)),$((57 * s)) $((143 * s)),$((45 * s))" -fill '#0d2b45' -draw "rectangle $((137 * s)),$((40 * s)) $((149 * s)),$((57 * s))" \
        -fill '#f2b632' -draw "circle $((77 * s)),$((123 * s)) $((77 * s)),$((111 * s))" -fill '#0d2b45' -draw "rectangle $((71 * s)),$((123 * s)) $((83 * s)),$((140 * s))" \
        -font "$bold" -pointsize $((64 * s)) -fill '#ffffff' -annotate +$((200 * s))+$((108 * s)) 'CORVANE GARAGE' \
        -font "$sans" -pointsize $((26 * s)) -fill '#cfe3f1' -annotate +$((204 * s))+$((150 * s)) 'Servicing  ·  Repairs  ·  MOT  ·  Tyres  ·  Diagnostics' \
        -strip "$out"
}

# Logo: a round badge with a spanner across it.
logo() {
    local s=$1 out=$2
    $im -size $((256 * s))x$((256 * s)) xc:none \
        -fill '#0d2b45' -draw "circle $((128 * s)),$((128 * s)) $((128 * s)),$((6 * s))" \
        -fill '#f2b632' -draw "circle $((128 * s)),$((128 * s)) $((128 * s)),$((22 * s))" \
        -fill '#0d2b45' -draw "circle $((128 * s)),$((128 * s)) $((128 * s)),$((34 * s))" \
        -stroke '#f2b632' -strokewidth $((26 * s)) -draw "line $((78 * s)),$((178 * s)) $((178 * s)),$((78 * s))" -stroke none \
        -fill '#f2b632' -draw "circle $((184 * s)),$((72 * s)) $((184 * s)),$((50 * s))" -fill '#0d2b45' -draw "rectangle $((173 * s)),$((40 * s)) $((195 * s)),$((72 * s))" \
        -fill '#f2b632' -draw "circle $((72 * s)),$((184 * s)) $((72 * s)),$((162 * s))" -fill '#0d2b45' -draw "rectangle $((61 * s)),$((184 * s)) $((83 * s)),$((216 * s))" \
        -strip "$out"
}

banner 1 "$root/images/Zelk1.png"
banner 2 "$root/images/Zelk1@2x.png"
logo 1 "$root/images/Garage.png"
logo 2 "$root/images/Garage@2x.png"
