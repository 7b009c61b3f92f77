#!/bin/sh
# The example base map, examples/field_ortho.tif: no real orthophoto of the
# example's field is at hand, so one is made from its DEM's hillshade,
# coloured from dark green in the shade to pale tan in the sun. GDAL's own
# tools only; run from the project's folder.
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gdalwarp -q -r cubic -ts 1400 0 -t_srs EPSG:3857 examples/field_dem.asc "$work/dem.tif"
gdaldem hillshade -q -multidirectional -compute_edges "$work/dem.tif" "$work/shade.tif"
cat > "$work/ramp.txt" <<'RAMP'
0 34 61 28
120 74 104 50
200 142 150 92
255 214 200 150
nv 0 0 0 0
RAMP
gdaldem color-relief -q -alpha "$work/shade.tif" "$work/ramp.txt" "$work/colour.tif"
gdal_translate -q -b 1 -b 2 -b 3 -co COMPRESS=JPEG -co JPEG_QUALITY=80 -co TILED=YES "$work/colour.tif" examples/field_ortho.tif
