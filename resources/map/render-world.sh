#!/usr/bin/env bash
# Draws the whole world on the spherical (Web) Mercator projection, as one square PNG of
# 256 x 2^zoom pixels per side, from the GSHHG coastlines and borders that Debian's
# gmt-gshhg-low package installs, with GMT and Ghostscript. qvResourceTool then cuts the
# picture into the 256 x 256 tiles of an MBTiles database.
#
#   render-world.sh <look: on|off> <zoom> <out.png>
#
# The latitude limit +-85.0511287798 makes the map as high as it is wide, so pixel (0, 0)
# is longitude -180 at that latitude and the picture's centre is (0, 0). GMT is told to use
# a sphere: Web Mercator is the spherical formula, and WGS-84 would shift every latitude.
set -euo pipefail
look=$1; zoom=$2; out=$(realpath -m "$3")
size=$((256 << zoom))
case "$look" in
  # Connected: calm blues, the colour of a secure connection.
  on)  ocean=222/238/248; land=158/208/236; coast=0.4p,116/182/220; borders=1/0.4p,236/246/252 ;;
  # Not connected: neutral greys.
  off) ocean=234/234/234; land=206/206/206; coast=0.4p,184/184/184; borders=1/0.4p,244/244/244 ;;
  *) echo "render-world.sh: unknown look \"$look\"" >&2; exit 2 ;;
esac
# Fewer small islands and lakes where a pixel covers more ground.
if [ "$zoom" -le 3 ]; then area=2000; else area=150; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export GMT_USERDIR="$work" GMT_TMPDIR="$work"
gmt pscoast -R-180/180/-85.0511287798/85.0511287798 -JM${size}p -Dl -A$area \
  -G$land -S$ocean -W$coast -N$borders -X0 -Y0 \
  --PS_MEDIA=${size}px${size}p --PROJ_ELLIPSOID=Sphere --PS_PAGE_ORIENTATION=portrait > world.ps
gmt psconvert -Tg -E72 -Qg4 -Qt4 world.ps
mv world.png "$out"
