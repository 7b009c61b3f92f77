#include "parameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

#include <cpl_port.h>

#include "options.h"
#include "spelling.h"

namespace vorel::app {
namespace {

using Kind = KnownParameter::Kind;

bool positive(double value) { return value > 0.0; }
bool notNegative(double value) { return value >= 0.0; }
bool anyFinite(double) { return true; }
bool atLeastOne(double value) { return value >= 1.0; }
bool atLeastTwo(double value) { return value >= 2.0; }
bool startCorner(double value) { return value >= 0.0 && value <= 3.0; }
bool percentBelowHundred(double value) { return value >= 0.0 && value < 100.0; }
// Bounds no camera passes (an aerial film frame is 230 mm across), so that
// the camera's figures stay numbers (mission/camerachecks.h).
bool sensorSide(double value) { return value > 0.0 && value <= 300.0; }
bool lensFocalLength(double value) { return value >= 1.0 && value <= 5000.0; }
bool imagePixels(double value) { return value >= 1.0 && value <= 1e6; }
bool flag(double value) { return value == 0.0 || value == 1.0; }
// No camera triggers closer than 10 cm (the finest spacing the camera's
// figures may give, camera.h); 0 turns triggering off.
bool triggerSpacing(double value) { return value == 0.0 || value >= 0.1; }
// From a walking pace to beyond any survey aircraft.
bool groundSpeed(double value) { return value >= 0.1 && value <= 100.0; }
bool windSpeed(double value) { return value >= 0.0 && value <= 100.0; }
bool compassDirection(double value) { return value >= 0.0 && value <= 360.0; }
bool climbAngle(double value) { return value > 0.0 && value < 90.0; }
// A height a flight can reach (options.h's kHighestMissionHeight).
bool flightHeight(double value) { return value >= 0.0 && value <= kHighestMissionHeight; }
bool positiveFlightHeight(double value) { return value > 0.0 && value <= kHighestMissionHeight; }

// Each parameter's default is what its planner does when the parameter is
// not set, in words, as `vorel-host params` and the README show it.
const std::vector<KnownParameter> kKnown{
    {"lineSpacing", Kind::Real, positive, "a number of metres greater than 0",
     "Block: a twentieth of the shorter side of the area's box along its longest edge; Ribbon: none "
     "(needed with a corridorWidth); the camera's when one is described",
     "distance between neighbouring transects (Block; Ribbon's corridor passes)"},
    {"pointSpacing", Kind::Real, positive, "a number of metres greater than 0", "a twentieth of the line's length",
     "longest distance between neighbouring route points along a line (Ribbon)"},
    {"lineAngle", Kind::Real, anyFinite, "a finite number of degrees clockwise from north",
     "each part at the angle of the shortest route", "direction of the transects, grid north of the planning frame (Block)"},
    {"turnaround", Kind::Real, notNegative, "a number of metres, 0 or more", "0",
     "run-out beyond each end of a transect or pass (Block, Ribbon)"},
    {"entry", Kind::Integer, startCorner, "an integer from 0 to 3", "0",
     "where the route starts. Block's corner, looking along the transects: 0 back right, 1 front right, 2 back "
     "left, 3 front left; Ribbon's end and side, looking along the line from its first vertex: 0 first vertex on "
     "the left-hand pass, 1 first vertex right, 2 last vertex left, 3 last vertex right"},
    {"maxPoints", Kind::Integer, atLeastOne, "an integer, 1 or more", "10000000",
     "most route points a planner lays out before refusing the work (Block, Ribbon), most ground samples and route points of terrain following, and most waypoints of a hoverCapture mission"},
    {"margin", Kind::Real, anyFinite, "a finite number of metres", "half the line spacing",
     "how far inside the area's box the outermost transects lie; negative: the area is flown grown by that much (Block)"},
    {"sliverTolerance", Kind::Real, notNegative, "a number of metres, 0 or more",
     "a tenth of the line spacing; with the spacing from a camera at under 17 % side overlap, less (\"Block\")",
     "width beyond a whole number of spacings that gets no extra transect (Block)"},
    {"minRun", Kind::Real, notNegative, "a number of metres, 0 or more",
     "triggerDistance when above 0, else a tenth of the line spacing",
     "shortest sensing run flown; shorter ones are dropped where a neighbour sees their ground, else lengthened (Block)"},
    {"overshoot", Kind::Real, notNegative, "a number of metres, 0 or more", "0",
     "sensing flown on beyond both ends of every run (Block)"},
    {"turnaroundImages", Kind::Integer, flag, "0 or 1", "0", "1: the camera stays on through turnarounds (Block)"},
    {"crosshatch", Kind::Integer, flag, "0 or 1", "0",
     "1: the area is flown again with transects at right angles, in the same route (Block)"},
    {"cellAngles", Kind::Integer, flag, "0 or 1", "1",
     "1: without lineAngle, an area may be flown in cells, each at its own angle; 0: one angle per part (Block)"},
    {"corridorWidth", Kind::Real, notNegative, "a number of metres, 0 or more", "0: one pass, on the line",
     "width of the corridor Ribbon covers along a line (Ribbon)"},
    {"waypointRadius", Kind::Real, notNegative,
     "a number of metres, 0 or more (ArduPilot Copter's WPNAV_RADIUS, in centimetres, defaults to 200 = 2 m; "
     "PX4's NAV_ACC_RAD, in metres, to 10: fly PX4 with waypointRadius=10)",
     "2",
     "the autopilot's waypoint acceptance radius: no leg of a line's or corridor's route is shorter, since a "
     "nearer waypoint is accepted early and its corner cut (Ribbon)"},
    {"height", Kind::Real, flightHeight, "a number of metres above ground from 0 to 10000",
     "0 (a mission needs it given)", "flying height above ground (follow operations, camera, missions)"},
    {"minHeight", Kind::Real, flightHeight, "a number of metres above ground from 0 to 10000", "2",
     "lowest height above ground a mission's waypoint, and with a DEM any point of its legs, may fly, and the least \"height\" a mission takes (missions)"},
    {"maxHeight", Kind::Real, positiveFlightHeight, "a number of metres above ground greater than 0, at most 10000",
     "120", "height above ground over which a mission is written with a warning (missions)"},
    {"terrainStep", Kind::Real, positive, "a number of metres greater than 0", "the DEM's cell size, else 10",
     "distance between terrain samples (follow operations)"},
    {"terrainTolerance", Kind::Real, positive, "a number of metres greater than 0", "10",
     "largest height error a terrain-following route may keep (follow operations)"},
    {"maxClimb", Kind::Real, climbAngle, "a number of degrees above 0 and below 90", "none: any slope",
     "steepest climb or descent of a terrain-following leg (follow operations)"},
    {"sensorWidth", Kind::Real, sensorSide, "a number of millimetres greater than 0 and at most 300", "none",
     "camera sensor width (camera)"},
    {"sensorHeight", Kind::Real, sensorSide, "a number of millimetres greater than 0 and at most 300", "none",
     "camera sensor height; without it the pixels are taken as square (camera)"},
    {"focalLength", Kind::Real, lensFocalLength, "a number of millimetres from 1 to 5000", "none",
     "camera focal length (camera)"},
    {"imageWidth", Kind::Integer, imagePixels, "an integer number of pixels from 1 to 1000000", "none",
     "image width (camera)"},
    {"imageHeight", Kind::Integer, imagePixels, "an integer number of pixels from 1 to 1000000", "none",
     "image height (camera)"},
    {"imageOrientation", Kind::Integer, flag, "0 (landscape) or 1 (portrait)", "0",
     "0: the image's width across the flight line, 1: its height (camera)"},
    {"nominalFootprint", Kind::Integer, flag, "0 or 1", "0",
     "1: over a DEM, spacing and trigger from the nominal height, not the lowest the terrain tolerance allows (camera)"},
    {"sideOverlap", Kind::Real, percentBelowHundred, "a percentage, 0 or more and below 100", "none",
     "overlap of neighbouring image strips (camera)"},
    {"frontOverlap", Kind::Real, percentBelowHundred, "a percentage, 0 or more and below 100", "none",
     "overlap of successive images along a strip (camera)"},
    {"triggerDistance", Kind::Real, triggerSpacing, "0 (no triggering) or a number of metres, at least 0.1",
     "the camera's when one is described, else none", "distance between camera triggers, 0 for none (camera triggering)"},
    {"hoverCapture", Kind::Real, notNegative, "a number of seconds, 0 or more; above 0 only with photos (a camera or triggerDistance)", "0: distance triggering",
     "seconds held at each photo: a waypoint and a shot per photo instead of distance triggering (MAVLink, WPML and Litchi missions; counted in the flight time and the flight split)"},
    {"speed", Kind::Real, groundSpeed, "a number of metres per second from 0.1 to 100", "10",
     "ground speed (flight time, the mission's cruise speed); with windSpeed, the air speed"},
    {"windSpeed", Kind::Real, windSpeed, "a number of metres per second from 0 to 100", "0: calm",
     "wind the flight time, the flight budget and the split are reckoned in, each leg at the ground speed "
     "the wind leaves it (flights)"},
    {"windDirection", Kind::Real, compassDirection, "a number of degrees from 0 to 360", "0",
     "direction the wind blows from, clockwise from true north, as weather reports give it (flights)"},
    {"maxFlightTime", Kind::Real, positive, "a number of minutes greater than 0", "none: one flight",
     "longest flight one battery allows: the route is split into flights (flights)"},
    {"maxFlightDistance", Kind::Real, positive, "a number of metres greater than 0", "none: one flight",
     "longest distance one flight may fly: the route is split into flights (flights)"},
    {"turnRadius", Kind::Real, positive, "a number of metres greater than 0", "none: turns as planned",
     "least radius a fixed-wing aircraft turns at between runs: turns flown as arcs, runs flown out of order where that is shorter (turns)"},
    {"maxWaypoints", Kind::Integer, atLeastTwo, "an integer, 2 or more", "none: one flight",
     "most waypoints one flight's mission may have (a Litchi mission 99 at most): the route is split into flights (flights)"},
    {"flightReserve", Kind::Real, percentBelowHundred, "a percentage, 0 or more and below 100", "20",
     "share of maxFlightTime and maxFlightDistance kept back on every flight (flights)"},
    {"climbRate", Kind::Real, positive, "a number of metres per second greater than 0", "2.5",
     "vertical speed up, for a flight's time (flights)"},
    {"descentRate", Kind::Real, positive, "a number of metres per second greater than 0", "1.5",
     "vertical speed down, for a flight's time (flights)"},
    {"avoidMargin", Kind::Real, notNegative, "a number of metres, 0 or more", "0",
     "how far every leg keeps off the zones --avoid names (zones)"},
    {"isLastOne", Kind::Integer, flag, "0 or 1", "set by the Rerered driver from the series",
     "the target is the last of a series (Rerered)"},
    {"needTarget", Kind::Integer, flag, "0 or 1", "1", "the planner needs the target (Rerered)"},
    {"rotorWingPreEnter", Kind::Integer, flag, "0 or 1", "0",
     "a rotor-wing aircraft's run-in before the first point (Rerered)"},
};

// An integer in decimal digits, with an optional minus sign and nothing else.
bool readInteger(const std::string& text, long long& value) {
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && rest == end;
}

// A finite decimal number (from_chars reads no hexadecimal in its general
// format), with nothing after it.
bool readReal(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && rest == end && std::isfinite(value);
}

[[noreturn]] void refuse(const KnownParameter& parameter, const std::string& text) {
  throw UsageError("--param " + std::string(parameter.name) + " needs " + parameter.accepts +
                   ", not '" + text + "'");
}

// A whole number, in integer digits or in a real number's notation
// (maxPoints=1e7); false for anything else, a fraction included. `tooLarge`
// tells a whole number beyond an int apart.
bool readWhole(const std::string& text, int& value, bool& tooLarge) {
  long long integer = 0;
  double real = 0.0;
  tooLarge = false;
  if (readInteger(text, integer)) {
    real = static_cast<double>(integer);
  } else if (!readReal(text, real) || std::trunc(real) != real) {
    return false;
  }
  tooLarge = real < std::numeric_limits<int>::min() || real > std::numeric_limits<int>::max();
  if (tooLarge) return false;
  value = static_cast<int>(real);
  return true;
}

mdx::Property knownValue(const KnownParameter& parameter, const std::string& text) {
  if (parameter.kind == Kind::Integer) {
    int integer = 0;
    bool tooLarge = false;
    if (!readWhole(text, integer, tooLarge)) {
      if (tooLarge)
        throw UsageError("--param " + std::string(parameter.name) + " needs " + parameter.accepts +
                         ", at most 2147483647, not '" + text + "'");
      refuse(parameter, text);
    }
    if (!parameter.inRange(integer)) refuse(parameter, text);
    return mdx::Property(integer);
  }
  double real = 0.0;
  if (!readReal(text, real) || !parameter.inRange(real)) refuse(parameter, text);
  return mdx::Property(real);
}

// `text` in lines of at most 80 characters, each after `indent`.
std::string wrapped(const std::string& text, const std::string& indent) {
  constexpr std::size_t kWidth = 80;
  std::string lines;
  std::string line = indent;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (line.size() > indent.size() && line.size() + 1 + word.size() > kWidth) {
      lines += line + "\n";
      line = indent;
    }
    if (line.size() > indent.size()) line += ' ';
    line += word;
    start = end + 1;
  }
  return lines + line + "\n";
}

}  // namespace

const std::vector<KnownParameter>& knownParameters() { return kKnown; }

const std::vector<std::string_view>& knownParameterNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const KnownParameter& parameter : kKnown) all.emplace_back(parameter.name);
    return all;
  }();
  return names;
}

std::string parameterHelp() {
  std::string text =
      "The planner parameters this host knows, set with --param KEY=VALUE (lengths are\n"
      "metres on the ground in every coordinate system). A key not listed is passed on\n"
      "to the planners as it is, with a warning; one a slip of the keyboard away from a\n"
      "listed key is refused.\n";
  for (const KnownParameter& parameter : kKnown) {
    text += "\n" + std::string(parameter.name) + "\n";
    text += wrapped(parameter.meaning, "    ");
    text += wrapped(std::string("accepts ") + parameter.accepts, "    ");
    text += wrapped(std::string("default: ") + parameter.byDefault, "    ");
  }
  return text;
}

const KnownParameter* findKnownParameter(std::string_view name) {
  for (const KnownParameter& parameter : kKnown)
    if (name == parameter.name) return &parameter;
  return nullptr;
}

std::optional<double> lastParameterNumber(const std::vector<std::pair<std::string, std::string>>& parameters,
                                          const char* name) {
  const std::string* text = nullptr;
  for (const auto& [key, value] : parameters)
    if (key == name) text = &value;
  if (text == nullptr) return std::nullopt;
  return parameterValue(name, *text).getAsDouble();
}

mdx::Property parameterValue(const std::string& name, const std::string& text) {
  if (const KnownParameter* parameter = findKnownParameter(name)) return knownValue(*parameter, text);
  long long integer = 0;
  if (readInteger(text, integer)) {
    if (integer >= std::numeric_limits<int>::min() && integer <= std::numeric_limits<int>::max())
      return mdx::Property(static_cast<int>(integer));
    return mdx::Property(static_cast<GIntBig>(integer));
  }
  double real = 0.0;
  if (readReal(text, real)) return mdx::Property(real);
  return mdx::Property(text.c_str());
}

void checkParameterName(const std::string& name) {
  if (findKnownParameter(name) != nullptr) return;
  if (const std::string_view meant = likelyMeant(name, knownParameterNames()); !meant.empty())
    throw UsageError("--param " + name + " is no parameter (did you mean '" + std::string(meant) +
                     "'? \"vorel-host params\" lists them)");
}

std::vector<std::string> unknownParameterWarnings(
    const std::vector<std::pair<std::string, std::string>>& parameters) {
  std::vector<std::string> warned;
  std::vector<std::string> warnings;
  for (const auto& entry : parameters) {
    const std::string& name = entry.first;
    if (findKnownParameter(name) != nullptr ||
        std::find(warned.begin(), warned.end(), name) != warned.end())
      continue;
    warned.push_back(name);
    warnings.push_back("no planner of this host reads the parameter '" + name + "'; it is passed on as it is");
  }
  return warnings;
}

}  // namespace vorel::app
