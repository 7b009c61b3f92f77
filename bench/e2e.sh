#!/usr/bin/env bash
# The end-to-end benchmark: `vorel-host plan` on a 10^5-vertex boundary at a
# spacing of 1, whole process, beside a program that only reads the file and
# clips the same lines with GEOS once (bench/oneclip.cpp). Both boundaries are
# generated into the build folder (bench/boundaries.h). Runs interleave;
# prints each command's median wall time of BENCH_REPETITIONS (5) and the
# ratio. A second table plans the densified field at a spacing of 50, where
# GEOS's one clip is quick and the whole process is mostly reading the file
# and starting up, from GeoJSON and from a GeoPackage copy (ogr2ogr).
#
# Usage: bench/e2e.sh BUILD_DIR   (a build with VOREL_BUILD_BENCHMARKS=ON)
set -euo pipefail

build=$(cd "${1:?usage: bench/e2e.sh BUILD_DIR}" && pwd)
repetitions=${BENCH_REPETITIONS:-5}
tools="$build/bench-tools"
host="$build/bin/vorel-host"
data="$build/bench-data"
mkdir -p "$data"

seconds() {  # runs a command, prints its wall time in seconds
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo
echo "== end to end: vorel-host plan beside read + one GEOS clip, $repetitions runs each"
printf "%-24s %12s %12s %8s\n" "boundary, 10^5 vertices" "vorel-host s" "oneclip s" "ratio"
for shape in field forest; do
  file="$data/$shape-100000.geojson"
  [ -f "$file" ] || "$tools/writeboundary" "$shape" 100000 "$file"
  ours=() baseline=()
  for _ in $(seq "$repetitions"); do
    ours+=("$(seconds "$host" plan "$file" --param lineSpacing=1 --quiet)")
    baseline+=("$(seconds "$tools/oneclip" "$file" 1)")
  done
  o=$(printf "%s\n" "${ours[@]}" | median)
  b=$(printf "%s\n" "${baseline[@]}" | median)
  awk -v s="$shape" -v o="$o" -v b="$b" 'BEGIN { printf "%-24s %12.3f %12.3f %8.3f\n", s, o, b, o / b }'
done

echo
echo "== end to end at spacing 50 (reading and start-up dominate), $repetitions runs each"
printf "%-24s %12s %12s %8s\n" "field, 10^5 vertices" "vorel-host s" "oneclip s" "ratio"
geojson="$data/field-100000.geojson"
gpkg="$data/field-100000.gpkg"
[ -f "$gpkg" ] || ogr2ogr -f GPKG "$gpkg" "$geojson"
# oneclip lays its transects along the longest edge, the field's first side
# (1,400 east, 30 north: a bearing of 88.77 degrees); vorel-host is given
# that angle, since Block's own default searches the angles.
angle=88.77
for file in "$geojson" "$gpkg"; do
  ours=() baseline=()
  for _ in $(seq "$repetitions"); do
    ours+=("$(seconds "$host" plan "$file" --param lineSpacing=50 --param lineAngle="$angle" --quiet)")
    baseline+=("$(seconds "$tools/oneclip" "$file" 50)")
  done
  o=$(printf "%s\n" "${ours[@]}" | median)
  b=$(printf "%s\n" "${baseline[@]}" | median)
  awk -v s="${file##*.}" -v o="$o" -v b="$b" 'BEGIN { printf "%-24s %12.3f %12.3f %8.3f\n", s, o, b, o / b }'
done
