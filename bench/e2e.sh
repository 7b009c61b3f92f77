#!/usr/bin/env bash
# The end-to-end benchmark: `vorel-host plan` on a 10^5-vertex boundary at a
# spacing of 1, whole process, beside a program that only reads the file and
# clips the same lines with GEOS once (bench/oneclip.cpp). Both boundaries are
# generated into the build folder (bench/boundaries.h). Runs interleave;
# prints each command's median wall time of BENCH_REPETITIONS (5) and the
# ratio. A second table plans the densified field at a spacing of 50, where
# GEOS's one clip is quick and the whole process is mostly reading the file
# and starting up, from GeoJSON and from a GeoPackage copy (ogr2ogr), at the
# peer's angle and on the defaults (the automatic angle). A third plans the
# first 300 fields of bench/fields.h as one series at --jobs 8 into a
# GeoPackage, beside ogr2ogr copying that output, on the defaults and at a
# given lineAngle.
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
  for given in "lineAngle=$angle" ""; do
    ours=() baseline=()
    for _ in $(seq "$repetitions"); do
      ours+=("$(seconds "$host" plan "$file" --param lineSpacing=50 ${given:+--param "$given"} --quiet)")
      baseline+=("$(seconds "$tools/oneclip" "$file" 50)")
    done
    o=$(printf "%s\n" "${ours[@]}" | median)
    b=$(printf "%s\n" "${baseline[@]}" | median)
    awk -v s="${file##*.}, ${given:-defaults}" -v o="$o" -v b="$b" \
      'BEGIN { printf "%-24s %12.3f %12.3f %8.3f\n", s, o, b, o / b }'
  done
done

echo
echo "== a series of 300 fields at --jobs 8 into a GeoPackage beside ogr2ogr copying it, $repetitions runs each"
printf "%-24s %12s %12s %8s\n" "series, spacing 25" "vorel-host s" "ogr2ogr s" "ratio"
fields="$data/fields.gpkg"
fields300="$data/fields300.gpkg"
[ -f "$fields" ] || "$tools/writefields" "$fields"
[ -f "$fields300" ] || ogr2ogr -f GPKG -where 'fid <= 300' "$fields300" "$fields"
series() {  # series OUT [--param KEY=VALUE]; the series' own summary line (standard error) dropped
  local out="$1"
  shift
  rm -f "$out"
  "$host" plan "$fields300" --features all --param lineSpacing=25 --jobs 8 --out "$out" --quiet "$@" 2>/dev/null
}
copy() { rm -f "$data/copy.gpkg" && ogr2ogr -f GPKG "$data/copy.gpkg" "$data/series.gpkg"; }
for given in "" "lineAngle=0"; do
  series "$data/series.gpkg" ${given:+--param "$given"} >/dev/null
  ours=() baseline=()
  for _ in $(seq "$repetitions"); do
    ours+=("$(seconds series "$data/series.gpkg" ${given:+--param "$given"})")
    baseline+=("$(seconds copy)")
  done
  o=$(printf "%s\n" "${ours[@]}" | median)
  b=$(printf "%s\n" "${baseline[@]}" | median)
  awk -v s="${given:-defaults}" -v o="$o" -v b="$b" 'BEGIN { printf "%-24s %12.3f %12.3f %8.3f\n", s, o, b, o / b }'
done
