#!/usr/bin/env bash
# Real boundaries for the benchmark tools, in metres (UTM), one GeoPackage a
# set: the shapes come from Debian 12 packages, fetched with
# `apt-get download` and unpacked with `dpkg-deb -x` (nothing is installed),
# then moved to the set's UTM zone with ogr2ogr.
#
#   nc-counties.gpkg     North Carolina's 100 counties (r-cran-sf, nc.shp), UTM 17N
#   ny8-tracts.gpkg      281 census tracts of upstate New York (r-cran-spdata, NY8_utm18.shp), UTM 18N
#   boston-tracts.gpkg   506 census tracts of Boston (r-cran-spdata, boston_tracts.shp), UTM 19N
#   lux-cantons.gpkg     Luxembourg's 12 cantons (r-cran-terra, ex/lux.shp), UTM 32N
#   nyc-boroughs.gpkg    New York's 5 boroughs (python3-geopandas, nybb_16a.zip), UTM 18N
#
# Usage: scripts/boundary-sets.sh [FOLDER]
#   FOLDER defaults to $VOREL_BOUNDARY_SETS, else build/boundary-sets. Files
#   already there are kept. Prints the folder's path on the last line.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-${VOREL_BOUNDARY_SETS:-$root/build/boundary-sets}}
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
command -v ogr2ogr >/dev/null || { echo "scripts/boundary-sets.sh needs ogr2ogr (Debian package gdal-bin)" >&2; exit 1; }

sets=(nc-counties ny8-tracts boston-tracts lux-cantons nyc-boroughs)
missing=0
for name in "${sets[@]}"; do [ -f "$folder/$name.gpkg" ] || missing=1; done
if [ "$missing" -eq 1 ]; then
  debs="$folder/debs"
  unpacked="$folder/unpacked"
  mkdir -p "$debs" "$unpacked"
  # apt-get download writes into the current folder, and as _apt only when
  # that user may write there; root falls back to downloading unsandboxed.
  (cd "$debs" && apt-get download -q r-cran-sf r-cran-spdata r-cran-terra python3-geopandas 2>&1 |
    grep -v 'unsandboxed' || true)
  for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$unpacked"; done
  r="$unpacked/usr/lib/R/site-library"
  py="$unpacked/usr/lib/python3/dist-packages/geopandas/datasets"
  convert() {  # convert NAME EPSG SOURCE
    [ -f "$folder/$1.gpkg" ] && return
    [ -e "${3#/vsizip/}" ] || { echo "scripts/boundary-sets.sh: the package has no ${3#/vsizip/}" >&2; exit 1; }
    # Every feature as a multi polygon, so one layer holds the single and the
    # multi-part ones alike.
    ogr2ogr -f GPKG -t_srs "EPSG:$2" -nlt MULTIPOLYGON -nln "$1" "$folder/$1.gpkg" "$3"
  }
  convert nc-counties 32617 "$r/sf/shape/nc.shp"
  convert ny8-tracts 32618 "$r/spData/shapes/NY8_utm18.shp"
  convert boston-tracts 32619 "$r/spData/shapes/boston_tracts.shp"
  convert lux-cantons 32632 "$r/terra/ex/lux.shp"
  convert nyc-boroughs 32618 "/vsizip/$py/nybb_16a.zip"
  rm -rf "$debs" "$unpacked"
fi
echo "$folder"
