#!/usr/bin/env bash
# Plans each example through the plug-in with the built vorel-host, prints the
# route tables (their first lines) and writes the routes and their pictures
# into the demo folder beside the build folder: build/default -> build/demo.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
host="$build/bin/vorel-host"
demo="$(dirname "$build")/demo"
examples="$root/examples"
[ -x "$host" ] || { echo "$0: no $host; build first" >&2; exit 1; }
mkdir -p "$demo"

# plan NAME TABLE_LINES ARGS...: plans, keeps the table in NAME.txt, shows its start.
plan() {
  local name=$1 lines=$2
  shift 2
  echo "\$ vorel-host plan $*" | sed "s|$examples/|examples/|g; s|$demo/|build/demo/|g"
  "$host" plan "$@" --quiet >"$demo/$name.txt"
  head -n "$lines" "$demo/$name.txt"
  # The table ends at the blank line before the flight summary.
  local points
  points=$(awk 'NR > 1 && NF == 0 { exit } NR > 1 { n++ } END { print n + 0 }' "$demo/$name.txt")
  echo "  ... $points points in all, table in build/demo/$name.txt"
  tail -n 1 "$demo/$name.txt"
  echo
}

echo "\$ vorel-host drivers"
"$host" drivers
echo

# A field drawn on a web map: longitude, latitude, no height. Its ground is
# 590 m above sea level (--ground), and it is flown 120 m above that, planned
# on the ground in metres, answered in longitude, latitude.
plan meadow 8 "$examples/meadow.geojson" --ground 590 --param height=120 --param lineSpacing=25 \
  --out "$demo/meadow.geojson" --picture "$demo/meadow.png"
plan field 8 "$examples/field.geojson" --param lineSpacing=20 \
  --out "$demo/field.geojson" --picture "$demo/field.png"
# The same field flown 60 m over the ground of a DEM in longitude, latitude
# (an ESRI ASCII grid with its .prj), with its elevation profile.
plan field-terrain 8 "$examples/field.geojson" --param lineSpacing=20 --dem "$examples/field_dem.asc" \
  --param height=60 --out "$demo/field-terrain.geojson" --profile "$demo/field-terrain-profile.png"
plan field-angled 8 "$examples/field.geojson" --param lineSpacing=20 --param lineAngle=30 --param turnaround=15 \
  --param entry=2 --out "$demo/field-angled.geojson" --picture "$demo/field-angled.png"
# The field flown twice, the second time at right angles (for 3-D models),
# with 10 m of sensing overshoot beyond the edges.
plan field-crosshatch 8 "$examples/field.geojson" --param lineSpacing=25 --param crosshatch=1 \
  --param overshoot=10 --param turnaround=15 --out "$demo/field-crosshatch.geojson" \
  --picture "$demo/field-crosshatch.png"
# A U of fields around a gravel pit, flown in three cells at their own angles.
plan quarry 8 "$examples/quarry.geojson" --ground 480 --param lineSpacing=25 \
  --out "$demo/quarry.geojson" --picture "$demo/quarry.png"
plan county 8 "$examples/county.geojson" --ground 5 --param height=300 --param lineSpacing=1000 \
  --out "$demo/county.geojson" --picture "$demo/county.png"
# The county is some 1300 km of flying: a fixed wing flying 2.5 hours a
# battery surveys it in flights from one home, round an airfield's zone
# (200 m off it): county-1.plan, county-2.plan, ..., each flight its colour.
echo "\$ vorel-host plan examples/county.geojson ... --param maxFlightTime=150 --avoid examples/county-zones.geojson"
"$host" plan "$examples/county.geojson" --ground 300 --param lineSpacing=1000 --param height=120 \
  --param speed=25 --param maxFlightTime=150 --avoid "$examples/county-zones.geojson" --param avoidMargin=200 \
  --home -81.052481,31.193066,300 --out "$demo/county.plan" --picture "$demo/county-flights.png" \
  --quiet >"$demo/county-flights.txt"
grep -E '^(flight|[0-9]+ flights)' "$demo/county-flights.txt" | sed -n '1,3p;$p'
echo "  ... missions build/demo/county-1.plan to county-$(awk '/^[0-9]+ flights/ { print $1 }' "$demo/county-flights.txt").plan, picture build/demo/county-flights.png"
echo
plan pipeline 8 "$examples/pipeline.geojson" --param corridorWidth=60 --param lineSpacing=20 \
  --param pointSpacing=40 \
  --out "$demo/pipeline.geojson" --picture "$demo/pipeline.png"
plan vineyard 8 "$examples/plots.csv" --feature 1 --ground 120 --param height=30 --param lineSpacing=15 \
  --out "$demo/vineyard.geojson" --picture "$demo/vineyard.svg"
# Eight plots of a farm flown as one series, in the order that cuts the
# transit between them; the summary on standard error says by how much.
plan series 8 "$examples/plots.geojson" --features all --order nearest --param lineSpacing=20 \
  --out "$demo/series.geojson" --picture "$demo/series.png"

# The meadow surveyed with a camera (a 1-inch 20-megapixel sensor, 8.8 mm lens)
# 120 m above its ground at 590 m, as missions a ground station loads: the
# camera sets the line spacing and the trigger distance.
camera=(--param sensorWidth=13.2 --param sensorHeight=8.8 --param focalLength=8.8
  --param imageWidth=5472 --param imageHeight=3648 --param sideOverlap=70 --param frontOverlap=80
  --param height=120 --param speed=8)
for mission in meadow.plan meadow.waypoints; do
  plan "$mission" 3 "$examples/meadow.geojson" --ground 590 "${camera[@]}" \
    --home 11.2786,47.9049,590 --takeoff 40 --out "$demo/$mission"
done
# The gravel pit's U as a .plan a ground station can edit: each cell flown at
# its own angle is a survey item holding the very waypoints flown there.
plan quarry.plan 3 "$examples/quarry.geojson" --ground 480 --camera phantom4-rtk --param sideOverlap=70 \
  --param frontOverlap=75 --param height=80 --param lineSpacing=25 --out "$demo/quarry.plan"
echo "\$ python3 tests/app/read_surveys.py tests/app/plan.schema.json build/demo/quarry.plan"
python3 "$root/tests/app/read_surveys.py" "$root/tests/app/plan.schema.json" "$demo/quarry.plan" | grep -v '^keys'
echo
# A fixed wing that turns no tighter than 40 m: the field's outline flown
# every other run, the turns drawn and timed as flown.
plan plane.plan 3 "POLYGON((500000 5300000,500420 5300030,500390 5300280,500020 5300250,500000 5300000))" \
  --srs EPSG:32632 --ground 150 --param lineSpacing=25 --param height=100 --param turnRadius=40 \
  --param speed=18 --param triggerDistance=20 --vehicle plane --out "$demo/plane.plan" --picture "$demo/plane.png"
# The same survey for app-flown aircraft: a WPML KMZ and a Litchi CSV.
plan meadow.kmz 3 "$examples/meadow.geojson" --ground 590 "${camera[@]}" \
  --home 11.2786,47.9049,590 --takeoff 40 --out "$demo/meadow.kmz"
plan meadow.csv 3 "$examples/meadow.geojson" --ground 590 "${camera[@]}" \
  --home 11.2786,47.9049,590 --out "$demo/meadow.csv" --format litchi
echo "\$ unzip -l build/demo/meadow.kmz"
unzip -l "$demo/meadow.kmz"
echo
echo "\$ head -n 5 build/demo/meadow.waypoints"
head -n 5 "$demo/meadow.waypoints"
echo
# The field flown 60 m over the DEM, its altitudes above the terrain.
plan field-terrain.waypoints 3 "$examples/field.geojson" --param lineSpacing=20 --dem "$examples/field_dem.asc" \
  --param height=60 --param triggerDistance=20 --frame terrain --out "$demo/field-terrain.waypoints"
# The same relative to home: its legs fly straight, each checked against the DEM.
plan field-dem.plan 3 "$examples/field.geojson" --param lineSpacing=20 --dem "$examples/field_dem.asc" \
  --param height=60 --param triggerDistance=20 --out "$demo/field-dem.plan"

# Every mission re-read as a pilot would check it: one frame, takeoff and
# speed first, the camera on and off per run, return to launch last, and
# over the DEM every waypoint's height above its ground recomputed with
# GDAL's own tools.
checker=(python3 "$root/tests/app/check_mission.py" "$root/tests/app/plan.schema.json")
for mission in meadow.plan meadow.waypoints; do
  echo "checked build/demo/$mission: $("${checker[@]}" "$demo/$mission" --trigger yes --min-height 119.99)"
done
echo "checked build/demo/quarry.plan: $("${checker[@]}" "$demo/quarry.plan" --trigger yes --min-height 79.99)"
echo "checked build/demo/field-terrain.waypoints: $("${checker[@]}" "$demo/field-terrain.waypoints" \
  --dem "$examples/field_dem.asc" --trigger yes --min-height 59.99)"
# Over the DEM the legs come within terrainTolerance (10 m) of the 60 m.
echo "checked build/demo/field-dem.plan: $("${checker[@]}" "$demo/field-dem.plan" \
  --dem "$examples/field_dem.asc" --trigger yes --min-height 50)"
for mission in "$demo"/county-*.plan; do
  echo "checked build/demo/$(basename "$mission"): $("${checker[@]}" "$mission" --trigger no)"
done
echo

# Every mission read back by vorel-host check into what the aircraft flies,
# from home on the ground to home again (the take-off climb, the flight out
# and the return included): the meadow's photos over the meadow, the field's
# legs over the DEM, each county flight round the airfield's zone and within
# its battery. Every one must pass.
check_mission() {
  local name=$1
  shift
  echo "\$ vorel-host check build/demo/$name $*" | sed "s|$examples/|examples/|g; s|$demo/|build/demo/|g"
  "$host" check "$demo/$name" "$@" >"$demo/$name.check.txt"
  grep -E '^(mission|  [0-9]+ m in|least|zones|budget|photos|coverage|check)' "$demo/$name.check.txt"
}
for mission in meadow.plan meadow.waypoints meadow.kmz meadow.csv; do
  check_mission "$mission" --target "$examples/meadow.geojson" --ground 590 "${camera[@]}" \
    --home 11.2786,47.9049,590 --picture "$demo/$mission-coverage.png"
done
for mission in field-terrain.waypoints field-dem.plan; do
  check_mission "$mission" --dem "$examples/field_dem.asc"
done
# The gravel pit's survey items, flown as their Items say, over the fields.
check_mission quarry.plan --target "$examples/quarry.geojson" --ground 480 --camera phantom4-rtk \
  --param sideOverlap=70 --param frontOverlap=75 --param height=80
check_mission plane.plan --ground 150
for mission in "$demo"/county-*.plan; do
  name=$(basename "$mission")
  "$host" check "$mission" --avoid "$examples/county-zones.geojson" --param avoidMargin=200 \
    --param maxFlightTime=150 >"$demo/$name.check.txt"
  echo "checked build/demo/$name: $(grep -E '^(zones|budget)' "$demo/$name.check.txt" | paste -sd ';' - | sed 's/;/; /g');" \
    "$(tail -n 1 "$demo/$name.check.txt")"
done
echo

echo "\$ vorel-host plan examples/plots.csv    # 2-D, without --ground"
status=0
"$host" plan "$examples/plots.csv" --quiet 2>&1 || status=$?
echo "(exit status $status)"
if [ "$status" -ne 2 ]; then
  echo "$0: a 2-D target without --ground should be refused with status 2" >&2
  exit 1
fi
echo

echo "\$ vorel-host plan examples/field.geojson --param lineSpacing=0.5 --param maxPoints=1000"
status=0
"$host" plan "$examples/field.geojson" --param lineSpacing=0.5 --param maxPoints=1000 --quiet 2>&1 ||
  status=$?
echo "(exit status $status)"
if [ "$status" -ne 1 ]; then
  echo "$0: a route past the point budget should be refused with status 1" >&2
  exit 1
fi
echo

echo "Written to build/demo/:"
(cd "$demo" && ls -l -- *.geojson *.plan *.waypoints *.kmz *.csv *.png *.svg *.txt | awk '{ printf "  %8d  %s\n", $5, $9 }')
