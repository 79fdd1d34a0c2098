#!/usr/bin/env bash
# Draws the two images of the program: the main window's banner and the invoice logo, each at its
# size and at twice its size (name@2x.png) for screens with two device pixels to a point; and the
# menu icon from the logo, at the sizes a desktop looks for and as a scalable drawing.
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

# Logo: a round badge with a spanner across it, each shape given once on a square of 256 units:
# "circle x y radius colour", "rect left top right bottom colour", "line x1 y1 x2 y2 width colour".
logo_shapes=(
    "circle 128 128 122 #0d2b45"
    "circle 128 128 106 #f2b632"
    "circle 128 128 94 #0d2b45"
    "line 78 178 178 78 26 #f2b632"
    "circle 184 72 22 #f2b632"
    "rect 173 40 195 72 #0d2b45"
    "circle 72 184 22 #f2b632"
    "rect 61 184 83 216 #0d2b45"
)

logo() {
    local s=$1 out=$2 shape
    local draw=()
    for shape in "${logo_shapes[@]}"; do
        set -- $shape
        case $1 in
        circle) draw+=(-fill "$5" -draw "circle $(($2 * s)),$(($3 * s)) $(($2 * s)),$((($3 - $4) * s))") ;;
        rect) draw+=(-fill "$6" -draw "rectangle $(($2 * s)),$(($3 * s)) $(($4 * s)),$(($5 * s))") ;;
        line) draw+=(-stroke "$7" -strokewidth $(($6 * s)) -draw "line $(($2 * s)),$(($3 * s)) $(($4 * s)),$(($5 * s))" -stroke none) ;;
        esac
    done
    $im -size $((256 * s))x$((256 * s)) xc:none "${draw[@]}" -strip "$out"
}

# The same logo as the scalable icon the desktop shows at any size.
logo_svg() {
    local out=$1 shape
    {
        echo '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">'
        for shape in "${logo_shapes[@]}"; do
            set -- $shape
            case $1 in
            circle) echo "  <circle cx=\"$2\" cy=\"$3\" r=\"$4\" fill=\"$5\"/>" ;;
            rect) echo "  <rect x=\"$2\" y=\"$3\" width=\"$(($4 - $2))\" height=\"$(($5 - $3))\" fill=\"$6\"/>" ;;
            line) echo "  <line x1=\"$2\" y1=\"$3\" x2=\"$4\" y2=\"$5\" stroke=\"$7\" stroke-width=\"$6\"/>" ;;
            esac
        done
        echo '</svg>'
    } >"$out"
}

banner 1 "$root/images/Zelk1.png"
banner 2 "$root/images/Zelk1@2x.png"
logo 1 "$root/images/Garage.png"
logo 2 "$root/images/Garage@2x.png"
# The menu icon: the logo at the sizes a desktop looks for, made smaller from the twice-size one,
# beside the 256 px logo itself and the scalable one.
icons="$root/packaging/icons"
mkdir -p "$icons"
for size in 48 64 128; do
    $im "$root/images/Garage@2x.png" -resize ${size}x${size} -depth 8 -strip "$icons/corvane-billing-$size.png"
done
logo_svg "$icons/corvane-billing.svg"
