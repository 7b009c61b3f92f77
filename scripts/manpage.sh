#!/bin/sh
# Writes vorel-host's man page from its own --help, --version and the
# planner parameters `vorel-host params` lists, so the page says what the
# program says. Usage: manpage.sh VOREL_HOST OUT
set -eu
host=$1
out=$2
include=$(mktemp)
trap 'rm -f "$include"' EXIT
{
  echo "[PLANNER PARAMETERS]"
  # The intro as a paragraph, then each parameter as a tagged paragraph.
  "$host" params | sed 's/\\/\\e/g; s/-/\\-/g' | awk '
    /^$/ { listing = 1; next }
    !listing { print; next }
    /^    (accepts|default:) / { print ".br" }
    /^    / { sub(/^    /, ""); print; next }
    { print ".TP"; print "\\fB" $0 "\\fR" }'
  # Every other command's own help, whole, so the page has every option.
  for command in serve check drivers cameras; do
    echo "[$(echo "$command" | tr a-z A-Z) COMMAND]"
    echo ".nf"
    "$host" "$command" --help | sed 's/\\/\\e/g; s/-/\\-/g; s/^\./\\\&./'
    echo ".fi"
  done
  echo "[EXAMPLES]"
  echo "Plan a field from a phone app's KML over a DEM, with a camera preset, into a"
  echo "MAVLink mission and a picture, then check the mission:"
  echo ".PP"
  echo ".nf"
  cat <<'END' | sed 's/-/\\-/g'
vorel-host plan field.kml --feature 1 --dem ground.tif \\
    --camera phantom4-rtk --param height=80 \\
    --param sideOverlap=70 --param frontOverlap=80 \\
    --out build/field.plan --picture build/field.png
vorel-host check build/field.plan
END
  echo ".fi"
  echo ".PP"
  echo "A flat field at 420 m above sea level, split into flights of 20 minutes:"
  echo ".PP"
  echo ".nf"
  cat <<'END' | sed 's/-/\\-/g'
vorel-host plan field.geojson --ground 420 --param height=100 \\
    --param lineSpacing=30 --param triggerDistance=20 \\
    --param maxFlightTime=20 --out build/field.waypoints
END
  echo ".fi"
  echo ".PP"
  echo "Every field of a layer as one route, in the order that cuts the transit:"
  echo ".PP"
  echo ".nf"
  cat <<'END' | sed 's/-/\\-/g'
vorel-host plan plots.geojson --features all --order nearest \\
    --param lineSpacing=20 --out build/plots.gpkg
END
  echo ".fi"
  echo ".PP"
  echo "The plan view in a browser, over a DEM's hillshade:"
  echo ".PP"
  echo ".nf"
  echo "vorel\\-host serve field.geojson \\-\\-dem ground.tif"
  echo ".fi"
  echo "[SEE ALSO]"
  echo "The README, installed in share/doc/vorel/README.md beside share/doc/vorel/examples/,"
  echo "the sample targets it plans."
} >"$include"
help2man --no-info --no-discard-stderr \
  --name "plan survey routes through the Rerered planner plug-in" \
  --include "$include" --output "$out" "$host"
