#!/usr/bin/env bash
# Makes the two animations once; their GIFs are kept in this folder, so building needs no
# ImageMagick. Run it again after changing spinner.svg or loadingbar.svg:
#   make-animations.sh <path to the built qv_resource_tool>
# loading_spinner.gif: the spinner turning once a second, on the page colour #f4f4f4 (a GIF has
#   no partial transparency, so it is drawn on the colour it stands on).
# loadingbar.gif: a light segment running along a thin track; only whole pixels are drawn, so
#   its transparent background needs no blending.
set -euo pipefail
tool=$(realpath "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  for i in $(seq 0 23); do
    printf 'spin%02d.png spinner.svg 75 70 paper=#f4f4f4 angle=%d\n' "$i" $((i * 15))
  done
  for i in $(seq 0 31); do
    x=$((i * 10 - 80)); printf 'bar%02d.png loadingbar.svg 320 25 x=%d x2=%d\n' "$i" "$x" $((x + 320))
  done
} > "$work/frames.txt"
"$tool" images "$work/frames.txt" "$here" "$work"
convert -delay 4 -loop 0 "$work"/spin*.png -layers Optimize "$here/loading_spinner.gif"
convert -delay 3 -loop 0 -dispose Background "$work"/bar*.png "$here/loadingbar.gif"
