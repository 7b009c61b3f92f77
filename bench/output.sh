#!/usr/bin/env bash
# The outputs' benchmark: the whole `vorel-host plan ... --out FILE` command
# beside ogr2ogr copying the very file it wrote (the floor GDAL sets for
# writing that output), for GeoJSON, GeoPackage, FlatGeobuf and .plan, on two
# targets:
#   series  the 1,000 fields of bench/fields.h as one series, 25 m apart
#   route   one line of 100 km in UTM flown at pointSpacing 0.1: 10^6 points
# Also timed, to say where the time goes: the same command without --out
# (planning and the table), and, when a second build is given, that build's
# whole command (say, one that read every output back).
#
# GeoJSON and FlatGeobuf write one layer per file, so their copy is two
# ogr2ogr runs (points and route). ogr2ogr cannot read a .plan; its floor is
# the copy of the same route's points as GeoJSON (the GeoJSON run's file), a
# JSON text of as many items. Runs interleave in turn; prints each command's
# median wall time of BENCH_REPETITIONS (5) and the ratio to the copy.
#
# Usage: bench/output.sh BUILD_DIR [OTHER_BUILD_DIR]
#        (release builds; BUILD_DIR needs bench-tools/writefields)
set -euo pipefail

build=$(cd "${1:?usage: bench/output.sh BUILD_DIR [OTHER_BUILD_DIR]}" && pwd)
other=${2:+$(cd "$2" && pwd)}
repetitions=${BENCH_REPETITIONS:-5}
host="$build/bin/vorel-host"
data="$build/bench-data/output"
work="$data/runs"
mkdir -p "$data" "$work"
fields="$data/fields.gpkg"
[ -f "$fields" ] || "$build/bench-tools/writefields" "$fields"
command -v ogr2ogr >/dev/null || { echo "bench/output.sh needs ogr2ogr (Debian package gdal-bin)" >&2; exit 1; }

# GDAL's GeoJSON reader refuses an object over 200 MB by default, and the
# 10^6-point route's line is one (as counted in memory): ogr2ogr, and a build
# that reads its outputs back, read it only without the limit.
export OGR_GEOJSON_MAX_OBJ_SIZE=0

seconds() {  # runs a command, its output to /dev/null; prints its wall time in seconds
  local start end
  start=$(date +%s%N)
  if ! "$@" >/dev/null 2>"$work/stderr"; then
    echo "bench/output.sh: failed: $*" >&2
    cat "$work/stderr" >&2
    return 1
  fi
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

plan() {  # plan BUILD CASE [--out FILE]
  local program="$1/bin/vorel-host" which="$2"
  shift 2
  if [ "$which" = route ]; then
    "$program" plan "LINESTRING Z (500000 5300000 100, 600000 5300000 100)" --srs EPSG:32632 \
      --param pointSpacing=0.1 --quiet "$@"
  else
    "$program" plan "$fields" --features all --param lineSpacing=25 --quiet "$@"
  fi
}

copy() {  # copy FORMAT SOURCE_STEM DESTINATION_STEM: ogr2ogr on every file of the output
  local format="$1" from="$2" to="$3"
  rm -f "$to".* "$to"_route.*
  case "$format" in
    geojson) ogr2ogr -f GeoJSON "$to.geojson" "$from.geojson" && ogr2ogr -f GeoJSON "$to"_route.geojson "$from"_route.geojson ;;
    fgb) ogr2ogr -f FlatGeobuf "$to.fgb" "$from.fgb" && ogr2ogr -f FlatGeobuf "$to"_route.fgb "$from"_route.fgb ;;
    gpkg) ogr2ogr -f GPKG "$to.gpkg" "$from.gpkg" ;;
    plan) ogr2ogr -f GeoJSON "$to.geojson" "$from.geojson" ;;
  esac
}

echo
echo "== outputs: the whole command beside ogr2ogr copying what it wrote, $repetitions runs each (medians, s)"
printf "%-8s %-8s %10s %10s %10s %10s %8s\n" case format "--out" "no --out" "other" ogr2ogr ratio
for which in ${BENCH_CASES:-series route}; do
  # The GeoJSON output is also the .plan's copy source: write it first.
  seconds plan "$build" "$which" --out "$work/ours.geojson" >/dev/null
  for format in geojson gpkg fgb plan; do
    ours=() bare=() others=() copies=()
    for _ in $(seq "$repetitions"); do
      rm -f "$work"/ours.$format "$work"/ours_route.$format
      t=$(seconds plan "$build" "$which" --out "$work/ours.$format"); ours+=("$t")
      t=$(seconds plan "$build" "$which"); bare+=("$t")
      if [ -n "$other" ]; then
        rm -f "$work"/other.$format "$work"/other_route.$format
        t=$(seconds plan "$other" "$which" --out "$work/other.$format"); others+=("$t")
      fi
      t=$(seconds copy "$format" "$work/ours" "$work/copy"); copies+=("$t")
    done
    o=$(printf "%s\n" "${ours[@]}" | median)
    n=$(printf "%s\n" "${bare[@]}" | median)
    t=0
    [ -z "$other" ] || t=$(printf "%s\n" "${others[@]}" | median)
    c=$(printf "%s\n" "${copies[@]}" | median)
    awk -v w="$which" -v f="$format" -v o="$o" -v n="$n" -v t="$t" -v c="$c" \
      'BEGIN { printf "%-8s %-8s %10.3f %10.3f %10.3f %10.3f %8.3f\n", w, f, o, n, t, c, o / c }'
  done
done
rm -rf "$work"
