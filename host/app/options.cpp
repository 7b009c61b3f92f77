#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <optional>
#include <string_view>
#include <system_error>

#include "asciicase.h"
#include "mission/camerapresets.h"
#include "parameters.h"
#include "pictures/picturecanvas.h"
#include "spelling.h"

namespace vorel::app {
namespace {

constexpr const char* kDescription =
    "Loads the Rerered planner plug-in and plans TARGET through its \"Rerered\" driver.\n"
    "TARGET is WKT text or a vector file GDAL reads (GeoJSON, GeoPackage, Shapefile,\n"
    "KML, CSV with a WKT column, ...) in the coordinate system its file names\n"
    "(GeoJSON without one and KML: WGS 84 longitude, latitude) or --srs gives. It is\n"
    "planned on the ground in metres, and the route is given in the target's own\n"
    "coordinate system. A target without any is taken as metres in a local plane.\n"
    "\n"
    "Heights: a target's z is the ground the survey is flown over; the route flies\n"
    "at the ground + --param height (metres above ground). The ground is the DEM's\n"
    "(--dem), else the target's own heights (moved from its vertical datum and unit\n"
    "to metres above mean sea level, EGM96; a GeoJSON file's are above the WGS 84\n"
    "ellipsoid, RFC 7946, unless --srs names a vertical datum such as\n"
    "EPSG:4326+5773), else --ground. A KML placed on the ground (clampToGround,\n"
    "relativeToGround) has no heights. A mission needs --param height, at least\n"
    "minHeight (default 2), and refuses waypoints nearer the ground than that.\n";

// The plan options, as `vorel-host plan --help` lists them.
constexpr const char* kPlanOptions =
    "  --last               plan TARGET as the last target of a series\n"
    "  --plugin PATH        the plug-in file to load, relative to the current folder\n"
    "                       when not absolute (default: VOREL_PLUGIN_PATH, else the\n"
    "                       one installed or built beside this program)\n"
    "  --param KEY=VALUE    a default planner parameter, e.g. lineSpacing=25; a known\n"
    "                       parameter's value must be in its range, a misspelt one is\n"
    "                       refused, another key gets a warning and is passed on as it\n"
    "                       is (\"vorel-host params\" lists every parameter of every\n"
    "                       planner, with its default; distances are metres on the\n"
    "                       ground in every coordinate system)\n"
    "  --camera NAME        a survey camera's figures (sensor, image, real focal\n"
    "                       length) from \"vorel-host cameras\"; a --param of the\n"
    "                       camera beside it wins\n"
    "  --ground METRES      the ground under a 2-D target, metres above mean sea level\n"
    "                       (over --dem none is needed: the DEM is the ground); for a\n"
    "                       3-D target it replaces every vertex's height. The route\n"
    "                       flies at the ground + --param height (metres above it).\n"
    "                       --altitude is its old name\n"
    "  --layer NAME         the layer of a vector file (default: the first)\n"
    "  --feature N          the feature of that layer, counted from 0 (default: 0)\n"
    "  --srs SRS            the target's coordinate system (EPSG:4326, WKT, a PROJ\n"
    "                       string, ...) for WKT text or a file without one; a file's\n"
    "                       own must agree with it\n"
    "  --features LIST      plan a series: \"all\" features of the layer, or indices and\n"
    "                       ranges such as 0,3-7, flown one after the other as one route\n"
    "  --order ORDER        the order of the series: \"file\", the layer's (default), or\n"
    "                       \"nearest\", one that cuts the transit between targets\n"
    "  --jobs N             plan the series on N threads (default: one per core)\n"
    "  --skip-invalid       leave out the targets of a series that cannot be planned,\n"
    "                       with a warning each, instead of failing\n"
    "  --out FILE           write the route in the format FILE's extension names\n"
    "                       (.geojson or .json, .gpkg, .shp, .kml, .csv, .fgb, .gml,\n"
    "                       .tab, .mif, .sqlite): layer \"points\" and layer \"route\";\n"
    "                       a format with one layer per file gets the route in a\n"
    "                       second file, NAME_route.EXT; a file it replaces keeps\n"
    "                       its permissions\n"
    "                       (FILE.plan, FILE.waypoints: a MAVLink mission instead;\n"
    "                       FILE.kmz: a WPML waypoint mission; FILE.csv with\n"
    "                       --format litchi: a Litchi mission)\n"
    "  --format NAME        write --out in this GDAL vector format (a driver name such\n"
    "                       as GeoJSONSeq or ODS) whatever its extension\n"
    "  --picture FILE       draw the target and the route into FILE.png or FILE.svg\n"
    "  --takeoff METRES     a mission's (.plan, .waypoints, .kmz) takeoff height above\n"
    "                       home (default: the first waypoint's height above home)\n"
    "  --drone TYPE[,SUB]   a WPML mission's aircraft, WPML's enumeration values\n"
    "                       (default 77,0: the enterprise Mavic 3)\n"
    "  --payload TYPE[,SUB[,POSITION]]\n"
    "                       a WPML mission's camera and its mount position (default\n"
    "                       66,0,0: the enterprise Mavic 3's camera)\n"
    "  --home LON,LAT[,ALT]\n"
    "                       a mission's home in WGS 84 degrees (default: the first\n"
    "                       route point's position); ALT in metres above mean sea\n"
    "                       level (default: the ground under home, the DEM's with\n"
    "                       --dem); more than 100 km from the route is refused\n"
    "  --frame home|amsl|terrain\n"
    "                       the frame of every altitude of a mission: relative to\n"
    "                       home (default, MAVLink frame 3), above mean sea level (0),\n"
    "                       or above the terrain (10, needs --dem). Each format takes:\n"
    "                       .plan and .waypoints home, amsl or terrain; a WPML .kmz\n"
    "                       home or amsl; a Litchi .csv home or terrain\n"
    "  --end rtl|land|none  what a mission does after its last waypoint: return to\n"
    "                       launch (default), land there, or nothing\n"
    "  --plan-items survey|simple\n"
    "                       a .plan's areas as the ground station's editable survey\n"
    "                       items holding the waypoints flown (default, where a part\n"
    "                       without holes is flown at one angle), or as plain\n"
    "                       waypoints only\n"
    "  --allow-below-home   write a mission whose waypoints fly below home (a field in\n"
    "                       a valley below the take-off hill); refused otherwise\n"
    "  --vehicle copter|plane|vtol, --firmware px4|ardupilot\n"
    "                       named in a .plan (default: generic); a plane's takeoff\n"
    "                       climbs at 15 degrees\n"
    "  --dem FILE           fly over the ground of this one-band raster (GeoTIFF, VRT,\n"
    "                       .hgt, ... in any CRS): terrain following at --param\n"
    "                       height=METRES above it (default 0), within\n"
    "                       terrainTolerance (default 10), the ground sampled every\n"
    "                       terrainStep metres (default: the DEM's cell); the table\n"
    "                       and the points --out writes gain the ground and the\n"
    "                       height above it\n"
    "  --profile FILE       draw the elevation profile along the route into FILE.png or\n"
    "                       FILE.svg: ground, altitude and tolerance band (needs --dem)\n"
    "  --avoid FILE         zones to avoid: the polygons of a vector file (any CRS),\n"
    "                       widened by --param avoidMargin=METRES (default 0), are\n"
    "                       taken out of area targets, cut sensing passes, and every\n"
    "                       transit leg is routed round them on the shortest way\n"
    "  --quiet              no progress bar on standard error\n";

constexpr const char* kPlanEnd =
    "\n"
    "The route table goes to standard output, the flight summary under it. Outputs\n"
    "appear only when the whole run succeeds; an interrupted run (SIGINT, SIGTERM,\n"
    "SIGHUP) leaves none and ends by its signal.\n";

constexpr const char* kExitStatus = "Exit status: 0 done, 1 failed, 2 bad usage.\n";

constexpr const char* kCommands =
    "Usage: vorel-host plan TARGET [options]\n"
    "  or:  vorel-host drivers [--plugin PATH]\n"
    "  or:  vorel-host params\n"
    "  or:  vorel-host cameras\n"
    "  or:  vorel-host serve [TARGET] [options]\n"
    "  or:  vorel-host check MISSION [options]\n"
    "  or:  vorel-host --help | --version\n"
    "\n"
    "commands:\n"
    "  plan                 plan TARGET (options below; vorel-host plan --help)\n"
    "  drivers              list the planner drivers the plug-in registers\n"
    "  params               list the planner parameters --param sets, with defaults\n"
    "  cameras              list the camera presets --camera sets, with their sources\n"
    "  serve                the plan view in a browser (vorel-host serve --help)\n"
    "  check                what a mission file flies, and whether it is safe and\n"
    "                       covers a target (vorel-host check --help)\n"
    "  --help, --version    this help; the program's version\n";

constexpr const char* kServeHelp =
    "Usage: vorel-host serve [TARGET] [options]\n"
    "\n"
    "Serves the plan view: a page that plans TARGET (or a file the user uploads, or\n"
    "a target drawn on the map) through the same pipeline as \"vorel-host plan\" as\n"
    "its parameters change, draws the route over the DEM's hillshade or a metric\n"
    "grid, and downloads the route and missions. Prints the URL to open, with this\n"
    "run's token, and serves until SIGINT, SIGTERM or SIGHUP.\n"
    "\n"
    "options:\n"
    "  --listen ADDR:PORT   the address to listen on (default 127.0.0.1:0, a free\n"
    "                       port); another than loopback gets a warning\n"
    "  --tiles URL          a background tile URL template ({z}/{x}/{y}) for the map;\n"
    "                       without it the map is offline: the DEM's hillshade, else a\n"
    "                       metric grid\n"
    "  --tiles-attribution TEXT  the tiles' attribution, shown on the map (their terms\n"
    "                       usually ask for it)\n"
    "  --basemap FILE       an offline base map: an orthophoto GeoTIFF, an MBTiles file\n"
    "                       or any raster GDAL reads, served to the page as tiles\n"
    "  --time-limit SECONDS how long one request may plan (default 60)\n"
    "  --upload-limit MB    the largest upload or request body (default 32)\n"
    "  --max-points N       the most route points one plan may have (default\n"
    "                       1000000; a request's maxPoints may only lower it); as\n"
    "                       many plans run at once as half the memory holds\n"
    "  and the plan options but --out, --format, --picture, --profile, --last and\n"
    "  --quiet: every plan starts from them, the page's fields read after them.\n";

constexpr const char* kCheckHelp =
    "Usage: vorel-host check MISSION [options]\n"
    "\n"
    "Reads a mission file, written by this program or any other (.plan, .waypoints,\n"
    "a WPML .kmz, a Litchi .csv), and reports what the aircraft will fly, from home\n"
    "on the ground to the end: every leg (the take-off climb, the flight out, the\n"
    "waypoints, holds, the return or landing), the distance and time (climbRate,\n"
    "descentRate), the least clearance over --dem and where, every leg entering a\n"
    "zone of --avoid (widened by --param avoidMargin), the budget (--param\n"
    "maxFlightTime, maxFlightDistance, flightReserve), the photos and their GSD, and\n"
    "with --target and the camera (--param sensorWidth, sensorHeight, focalLength,\n"
    "imageWidth, imageHeight, imageOrientation) the share of the target the photos'\n"
    "footprints see, and the share seen by as many photos as --param sideOverlap and\n"
    "frontOverlap ask. A photo's footprint is its height above the ground under it\n"
    "(the DEM's, else --ground, else home's) by similar triangles.\n"
    "\n"
    "options:\n"
    "  --dem FILE           the ground: every airborne leg must keep --param\n"
    "                       minHeight (default 2) above it\n"
    "  --avoid FILE         zones no leg may enter, take-off and return included\n"
    "  --target FILE        the area the photos must cover (WKT or a vector file)\n"
    "  --layer NAME, --feature N, --srs SRS\n"
    "                       which feature of --target, and its coordinate system\n"
    "  --ground METRES      the ground under the photos without a DEM, and the\n"
    "                       take-off's when neither the file nor a DEM gives it\n"
    "  --home LON,LAT[,ALT] where the aircraft takes off, over the file's own home\n"
    "                       (a Litchi CSV has none: it is needed there)\n"
    "  --param KEY=VALUE    the camera, overlaps, budget and limits, as for plan\n"
    "  --camera NAME        a camera preset's figures (vorel-host cameras)\n"
    "  --frame home|terrain a Litchi CSV without an altitudemode column: heights\n"
    "                       above the take-off (default) or above the DEM's ground\n"
    "  --end rtl|land|none  a Litchi mission's finish action, which the app keeps\n"
    "                       (default rtl: straight home at the altitude it has)\n"
    "  --picture FILE       draw the photos' overlap count over the target into\n"
    "                       FILE.png or FILE.svg\n"
    "  --json               the report as one JSON object (keys status, legs,\n"
    "                       flight_time_s, least_clearance_m, zone_legs,\n"
    "                       coverage_percent, photos, ...)\n"
    "\n"
    "Exit status: 0 every check holds, 1 a check failed (each named on standard\n"
    "error) or the file cannot be read, 2 bad usage.\n";

constexpr const char* kDriversHelp =
    "Usage: vorel-host drivers [--plugin PATH]\n"
    "\n"
    "Loads the Rerered planner plug-in, lets it register its planner drivers, and\n"
    "prints the plug-in's path, then each registered driver's name and description.\n"
    "\n"
    "options:\n"
    "  --plugin PATH        the plug-in file to load, relative to the current folder\n"
    "                       when not absolute (default: VOREL_PLUGIN_PATH, else the\n"
    "                       one installed or built beside this program)\n";

constexpr const char* kParamsHelp =
    "Usage: vorel-host params\n"
    "\n"
    "Prints every planner parameter this host knows (Block, Ribbon, terrain following,\n"
    "the camera, missions, the Rerered driver): what it means, the values it accepts\n"
    "and its default. \"vorel-host plan --param KEY=VALUE\" sets them.\n";

// Every option of the plan and drivers commands: those that take a value,
// then the flags. A misspelled one is matched against these.
const std::vector<std::string_view> kValueOptions{
    "--plugin", "--param", "--ground", "--altitude", "--frame", "--end", "--vehicle", "--firmware", "--feature",
    "--layer", "--out", "--format", "--picture", "--srs", "--takeoff", "--home", "--dem", "--profile", "--features",
    "--order", "--jobs", "--avoid", "--drone", "--payload", "--camera", "--plan-items"};
const std::vector<std::string_view> kFlags{"--last", "--quiet", "--skip-invalid", "--allow-below-home"};

bool takesValue(std::string_view name) {
  return std::find(kValueOptions.begin(), kValueOptions.end(), name) != kValueOptions.end();
}

bool takesServeValue(std::string_view name) {
  return name == "--listen" || name == "--tiles" || name == "--time-limit" || name == "--upload-limit" ||
         name == "--max-points" || name == "--tiles-attribution" || name == "--basemap";
}

bool isFlag(std::string_view name) { return std::find(kFlags.begin(), kFlags.end(), name) != kFlags.end(); }

// The refusal of an option no command has, with the likely one when it is a
// slip of the keyboard, or --param when it names a planner parameter.
UsageError unknownOption(const std::string& argument, const std::string& name) {
  std::string message = "unknown option '" + argument + "'";
  const std::size_t letters = name.find_first_not_of('-');
  const std::string_view bare = letters == std::string::npos ? std::string_view() : std::string_view(name).substr(letters);
  std::vector<std::string_view> options = kValueOptions;
  options.insert(options.end(), kFlags.begin(), kFlags.end());
  options.emplace_back("--help");
  options.emplace_back("--version");
  if (const std::string_view meant = likelyMeant(name, options); !meant.empty())
    message += " (did you mean '" + std::string(meant) + "'?)";
  else if (const std::string_view parameter = likelyMeant(bare, knownParameterNames()); !parameter.empty())
    message += " (a planner parameter is set with --param " + std::string(parameter) + "=VALUE)";
  return UsageError(message);
}

unsigned parseJobs(const std::string& text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || rest != end || value == 0 || value > 4096)
    throw UsageError("--jobs needs a number of threads from 1 to 4096, not '" + text + "'");
  return value;
}

SeriesOrder parseOrder(const std::string& text) {
  if (text == "file") return SeriesOrder::File;
  if (text == "nearest") return SeriesOrder::Nearest;
  throw UsageError("--order is \"file\" or \"nearest\", not '" + text + "'");
}

// The ground's height, metres above mean sea level, where people survey.
double parseGround(std::string_view name, const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || rest != end || !std::isfinite(value))
    throw UsageError(std::string(name) + " needs the ground's height in metres above mean sea level, not '" + text +
                     "'");
  if (value < kLowestHomeAltitude || value > kHighestHomeAltitude)
    throw UsageError(std::string(name) + " " + text + " is no ground on Earth: it takes metres above mean sea level, " +
                     "from -500 to 9000");
  return value;
}

MissionFrame parseFrame(const std::string& text) {
  if (text == "home") return MissionFrame::Home;
  if (text == "amsl") return MissionFrame::AboveSeaLevel;
  if (text == "terrain") return MissionFrame::Terrain;
  throw UsageError("--frame is \"home\", \"amsl\" or \"terrain\", not '" + text + "'");
}

MissionEnd parseEnd(const std::string& text) {
  if (text == "rtl") return MissionEnd::ReturnToLaunch;
  if (text == "land") return MissionEnd::Land;
  if (text == "none") return MissionEnd::None;
  throw UsageError("--end is \"rtl\", \"land\" or \"none\", not '" + text + "'");
}

Vehicle parseVehicle(const std::string& text) {
  if (text == "copter") return Vehicle::Copter;
  if (text == "plane") return Vehicle::Plane;
  if (text == "vtol") return Vehicle::Vtol;
  throw UsageError("--vehicle is \"copter\", \"plane\" or \"vtol\", not '" + text + "'");
}

Firmware parseFirmware(const std::string& text) {
  if (text == "px4") return Firmware::Px4;
  if (text == "ardupilot") return Firmware::ArduPilot;
  throw UsageError("--firmware is \"px4\" or \"ardupilot\", not '" + text + "'");
}

long long parseFeatureIndex(const std::string& text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || rest != end || value < 0)
    throw UsageError("--feature needs a feature index counted from 0, not '" + text + "'");
  return value;
}

// A whole text as one finite number.
std::optional<double> readNumber(std::string_view text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || rest != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

double parseTakeoff(const std::string& text) {
  const std::optional<double> value = readNumber(text);
  if (!value || *value <= 0.0 || *value > kHighestMissionHeight)
    throw UsageError("--takeoff needs a height in metres above home, greater than 0 and at most 10000, not '" + text +
                     "'");
  return *value;
}

// TYPE[,SUB] for --drone, TYPE[,SUB[,POSITION]] for --payload: whole
// numbers, 0 or more (a position 0 to 2).
WpmlModelOption parseModel(std::string_view name, const std::string& text) {
  const bool payload = name == "--payload";
  std::vector<int> values;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view part = std::string_view(text).substr(start, comma - start);
    int value = -1;
    const auto [rest, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || error != std::errc() || rest != part.data() + part.size() || value < 0) values.clear();
    else values.push_back(value);
    if (values.empty() || comma == std::string::npos) break;
    start = comma + 1;
  }
  const std::size_t most = payload ? 3 : 2;
  if (values.empty() || values.size() > most || (values.size() == 3 && values[2] > 2))
    throw UsageError(std::string(name) + (payload ? " needs TYPE[,SUB[,POSITION]]" : " needs TYPE[,SUB]") +
                     ": WPML's enumeration values, whole numbers" + (payload ? ", the position 0 to 2" : "") +
                     ", not '" + text + "'");
  WpmlModelOption model;
  model.type = values[0];
  if (values.size() > 1) model.subType = values[1];
  if (values.size() > 2) model.position = values[2];
  return model;
}

HomeOption parseHome(const std::string& text) {
  const auto refuse = [&text]() {
    return UsageError("--home needs LON,LAT or LON,LAT,ALT in WGS 84 degrees and metres, not '" + text + "'");
  };
  std::vector<double> values;
  std::size_t start = 0;
  while (values.size() < 4) {
    const std::size_t comma = text.find(',', start);
    const std::optional<double> value = readNumber(std::string_view(text).substr(start, comma - start));
    if (!value) throw refuse();
    values.push_back(*value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (values.size() < 2 || values.size() > 3) throw refuse();
  if (values[0] < -180.0 || values[0] > 180.0 || values[1] < -90.0 || values[1] > 90.0)
    throw UsageError("--home lies outside longitude -180..180 or latitude -90..90: '" + text + "'");
  HomeOption home{values[0], values[1], std::nullopt};
  if (values.size() == 3) {
    if (values[2] < kLowestHomeAltitude || values[2] > kHighestHomeAltitude)
      throw UsageError("--home's altitude is metres above mean sea level, from -500 to 9000, not " +
                       text.substr(text.rfind(',') + 1));
    home.altitude = values[2];
  }
  return home;
}

std::pair<std::string, std::string> parseParameter(const std::string& text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0)
    throw UsageError("--param needs KEY=VALUE, not '" + text + "'");
  std::pair<std::string, std::string> parameter{text.substr(0, equals), text.substr(equals + 1)};
  checkParameterName(parameter.first);
  parameterValue(parameter.first, parameter.second);  // refuses what a planner cannot use
  return parameter;
}

// A picture's file, whose name says what to draw (picturecanvas.h).
std::string picturePath(std::string_view name, const std::string& value) {
  if (!pictureFormat(value))
    throw UsageError(std::string(name) + " draws .png or .svg files, not '" + value + "'");
  return value;
}

// A preset's figures go first, in place of an earlier --camera's, so that
// the camera's own --param values win wherever they stand.
void applyCamera(PlanOptions& plan, const std::string& value) {
  const CameraPreset* preset = findCameraPreset(value);
  if (preset == nullptr) {
    std::vector<std::string_view> names;
    for (const CameraPreset& known : cameraPresets()) names.emplace_back(known.name);
    std::string message = "--camera has no preset '" + value + "'";
    if (const std::string_view meant = likelyMeant(value, names); !meant.empty())
      message += " (did you mean '" + std::string(meant) + "'?)";
    throw UsageError(message + ": \"vorel-host cameras\" lists them");
  }
  const auto figures = presetParameters(*preset);
  plan.parameters.erase(plan.parameters.begin(),
                        plan.parameters.begin() + static_cast<std::ptrdiff_t>(plan.cameraParameters));
  plan.parameters.insert(plan.parameters.begin(), figures.begin(), figures.end());
  plan.cameraParameters = figures.size();
  plan.camera = preset->name;
}

void applyValue(PlanOptions& plan, std::string_view name, const std::string& value) {
  if (value.empty() && name != "--param") throw UsageError(std::string(name) + " needs a value");
  if (name == "--plugin") {
    plan.plugin = value;
  } else if (name == "--param") {
    plan.parameters.push_back(parseParameter(value));
  } else if (name == "--camera") {
    applyCamera(plan, value);
  } else if (name == "--plan-items") {
    if (value != "survey" && value != "simple")
      throw UsageError("--plan-items is \"survey\" or \"simple\", not '" + value + "'");
    plan.planItems = value == "simple" ? PlanItems::Simple : PlanItems::Survey;
    plan.planItemsGiven = true;
  } else if (name == "--ground" || name == "--altitude") {
    // Two grounds under one target: which one is meant is not ours to guess.
    if (plan.ground && plan.groundGivenAsAltitude != (name == "--altitude"))
      throw UsageError("--altitude is the old name of --ground (the ground's height, not the flying height): give the ground once");
    plan.ground = parseGround(name, value);
    plan.groundGivenAsAltitude = name == "--altitude";
  } else if (name == "--frame") {
    plan.frame = parseFrame(value);
    plan.missionOptionGiven = true;
  } else if (name == "--end") {
    plan.end = parseEnd(value);
    plan.missionOptionGiven = true;
  } else if (name == "--vehicle") {
    plan.vehicle = parseVehicle(value);
    plan.missionOptionGiven = true;
  } else if (name == "--firmware") {
    plan.firmware = parseFirmware(value);
    plan.missionOptionGiven = true;
  } else if (name == "--feature") {
    plan.feature = parseFeatureIndex(value);
    plan.featureGiven = true;
  } else if (name == "--features") {
    plan.features = FeatureSelection::parse(value);
  } else if (name == "--order") {
    plan.order = parseOrder(value);
    plan.orderGiven = true;
  } else if (name == "--jobs") {
    plan.jobs = parseJobs(value);
  } else if (name == "--layer") {
    plan.layer = value;
  } else if (name == "--srs") {
    plan.srs = value;
  } else if (name == "--out") {
    plan.out = value;
  } else if (name == "--format") {
    plan.format = value;
  } else if (name == "--picture") {
    plan.picture = picturePath(name, value);
  } else if (name == "--takeoff") {
    plan.takeoff = parseTakeoff(value);
  } else if (name == "--drone" || name == "--payload") {
    (name == "--drone" ? plan.drone : plan.payload) = parseModel(name, value);
  } else if (name == "--home") {
    plan.home = parseHome(value);
  } else if (name == "--dem") {
    plan.dem = value;
  } else if (name == "--profile") {
    plan.profile = picturePath(name, value);
  } else if (name == "--avoid") {
    plan.avoid = value;
  }
}

void applyFlag(PlanOptions& plan, std::string_view name) {
  if (name == "--last") plan.isLastOne = true;
  if (name == "--quiet") plan.quiet = true;
  if (name == "--skip-invalid") plan.skipInvalid = true;
  if (name == "--allow-below-home") {
    plan.allowBelowHome = true;
    plan.missionOptionGiven = true;
  }
}

// A limit as the user would type it: 4096, 86400, 1e+09.
std::string formatNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

double parsePositive(std::string_view name, const std::string& text, const char* unit, double most) {
  const std::optional<double> value = readNumber(text);
  if (!value || *value <= 0.0)
    throw UsageError(std::string(name) + " needs a number of " + unit + " greater than 0, not '" + text + "'");
  if (*value > most)
    throw UsageError(std::string(name) + " takes at most " + formatNumber(most) + " " + unit + ", not '" + text + "'");
  return *value;
}

void applyServeValue(ServeOptions& serve, std::string_view name, const std::string& value) {
  if (value.empty()) throw UsageError(std::string(name) + " needs a value");
  if (name == "--listen") {
    serve.listen = value;
  } else if (name == "--tiles") {
    serve.tiles = value;
  } else if (name == "--tiles-attribution") {
    serve.tilesAttribution = value;
  } else if (name == "--basemap") {
    serve.basemap = value;
  } else if (name == "--time-limit") {
    serve.timeLimit = parsePositive(name, value, "seconds", 86400.0);
  } else if (name == "--upload-limit") {
    serve.uploadLimit = static_cast<std::size_t>(parsePositive(name, value, "megabytes", 4096.0) * 1048576.0);
  } else if (name == "--max-points") {
    const double most = parsePositive(name, value, "route points", 1e9);
    if (most != std::floor(most)) throw UsageError("--max-points needs a whole number of route points, not '" + value + "'");
    serve.maxPoints = static_cast<std::size_t>(most);
  }
}

// Reads the options and operands after the command word; `serve`, when
// given, takes the serve command's own options and keeps the plan options
// as they were written.
std::vector<std::string> readOptions(const std::vector<std::string>& arguments, PlanOptions& plan,
                                     ServeOptions* serve = nullptr) {
  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    if (isFlag(name)) {
      if (equals != std::string::npos) throw UsageError(name + " takes no value");
      applyFlag(plan, name);
      if (serve != nullptr) serve->planArguments.push_back(name);
    } else if (takesValue(name) || (serve != nullptr && takesServeValue(name))) {
      std::string value;
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else {
        if (i + 1 == arguments.size()) throw UsageError(name + " needs a value");
        value = arguments[++i];
      }
      if (serve != nullptr && takesServeValue(name)) {
        applyServeValue(*serve, name, value);
        continue;
      }
      applyValue(plan, name, value);
      if (serve != nullptr && name != "--dem") serve->planArguments.push_back(name + "=" + value);
    } else {
      throw unknownOption(argument, name);
    }
  }
  return operands;
}

// The drivers command takes --plugin and nothing else.
void checkDriversOptions(const PlanOptions& plan, const std::vector<std::string>& operands) {
  if (!operands.empty()) throw UsageError("drivers takes no operand, not '" + operands[0] + "'");
  const PlanOptions defaults;
  if (plan.isLastOne || plan.quiet || !plan.parameters.empty() || plan.ground || plan.missionOptionGiven ||
      plan.feature != defaults.feature || !plan.layer.empty() || !plan.srs.empty() ||
      !plan.out.empty() || !plan.format.empty() || !plan.picture.empty() || plan.takeoff ||
      plan.home || !plan.dem.empty() || !plan.profile.empty() || plan.features ||
      plan.orderGiven || plan.jobs != 0 || plan.skipInvalid || !plan.avoid.empty() || plan.drone ||
      plan.payload)
    throw UsageError("drivers takes only --plugin");
}

// A series decides which target is the last one, and --feature picks one.
void checkSeriesOptions(const PlanOptions& plan) {
  if (plan.features) {
    if (plan.featureGiven) throw UsageError("--feature picks one target, --features a series: give one");
    if (plan.isLastOne) throw UsageError("--last is for one target; a series flags its last target itself");
    return;
  }
  if (plan.orderGiven || plan.jobs != 0 || plan.skipInvalid)
    throw UsageError("--order, --jobs and --skip-invalid apply to a series: add --features");
}

// What serve decides itself: the files a plan writes are the downloads the
// page asks for.
void checkServeOptions(const PlanOptions& plan, const std::vector<std::string>& operands) {
  if (operands.size() > 1) throw UsageError("serve takes at most one TARGET, not also '" + operands[1] + "'");
  if (!operands.empty() && operands[0].empty()) throw UsageError("the TARGET is empty");
  if (!plan.out.empty() || !plan.format.empty() || !plan.picture.empty() || !plan.profile.empty())
    throw UsageError("serve writes no files of its own: the page downloads the route and shows the profile");
  if (plan.isLastOne || plan.quiet) throw UsageError("--last and --quiet are for plan, not serve");
}

// check: --target and --json are its own; the rest are plan's options that
// say what a file leaves open.
CheckOptions parseCheckOptions(const std::vector<std::string>& arguments) {
  CheckOptions check;
  std::vector<std::string> rest{arguments[0]};
  bool ended = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (ended) {
      rest.push_back(argument);
      continue;
    }
    if (argument == "--") ended = true;
    if (argument == "--json") {
      check.json = true;
      continue;
    }
    if (argument.rfind("--json=", 0) == 0) throw UsageError("--json takes no value");
    if (argument == "--target" || argument.rfind("--target=", 0) == 0) {
      if (argument == "--target") {
        if (i + 1 == arguments.size()) throw UsageError("--target needs a value");
        check.target = arguments[++i];
      } else {
        check.target = argument.substr(9);
      }
      if (check.target.empty()) throw UsageError("--target needs a value");
      continue;
    }
    const std::string name = argument.substr(0, argument.find('='));
    if (name == "--frame") check.frameGiven = true;
    if (name == "--end") check.endGiven = true;
    rest.push_back(argument);
  }
  const std::vector<std::string> operands = readOptions(rest, check.plan);
  if (operands.empty()) throw UsageError("check needs a MISSION file (.plan, .waypoints, .kmz or a Litchi .csv)");
  if (operands.size() > 1) throw UsageError("check takes one MISSION, not also '" + operands[1] + "'");
  if (operands[0].empty()) throw UsageError("the MISSION is empty");
  check.mission = operands[0];
  const PlanOptions& plan = check.plan;
  if (plan.isLastOne || !plan.out.empty() || !plan.format.empty() || !plan.profile.empty() || plan.takeoff ||
      plan.drone || plan.payload || plan.features || plan.orderGiven || plan.jobs != 0 || plan.skipInvalid ||
      plan.allowBelowHome || plan.vehicle != Vehicle::Generic || plan.firmware != Firmware::Generic ||
      !plan.plugin.empty())
    throw UsageError("check reads a mission and writes none: it takes --dem, --avoid, --target, --layer, "
                     "--feature, --srs, --ground, --home, --param, --camera, --frame, --end, --picture, --json and --quiet");
  if (check.target.empty() && (plan.featureGiven || !plan.layer.empty() || !plan.srs.empty()))
    throw UsageError("--layer, --feature and --srs pick and place the --target, and there is none");
  if (plan.frame == MissionFrame::Terrain && plan.dem.empty())
    throw UsageError("--frame terrain reads heights above the ground of a DEM: it needs --dem");
  return check;
}

}  // namespace

Options parseCommandLine(const std::vector<std::string>& arguments) {
  Options options;
  if (arguments.empty()) throw UsageError("no command given");
  const std::string& command = arguments[0];
  if (command == "--help" || command == "-h" || command == "help") return options;
  if (command == "--version") {
    options.command = Command::Version;
    return options;
  }

  if (command == "drivers") {
    options.command = Command::Drivers;
  } else if (command == "plan") {
    options.command = Command::Plan;
  } else if (command == "params") {
    options.command = Command::Parameters;
  } else if (command == "serve") {
    options.command = Command::Serve;
  } else if (command == "cameras") {
    options.command = Command::Cameras;
  } else if (command == "check") {
    options.command = Command::Check;
  } else {
    std::string message = "unknown command '" + command + "'";
    if (const std::string_view meant =
            likelyMeant(command, {"plan", "drivers", "params", "cameras", "serve", "check", "--help", "--version"});
        !meant.empty())
      message += " (did you mean '" + std::string(meant) + "'?)";
    else if (command.size() > 1 && command[0] == '-')
      message += ": the command (plan, drivers or params) comes first";
    throw UsageError(message);
  }
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      options.helpFor = options.command;
      options.command = Command::Help;
      return options;
    }
    if (argument == "--") break;
  }
  if (options.command == Command::Parameters || options.command == Command::Cameras) {
    if (arguments.size() > 1)
      throw UsageError(command + " takes no option or operand, not '" + arguments[1] + "'");
    return options;
  }

  if (options.command == Command::Check) {
    options.check = parseCheckOptions(arguments);
    return options;
  }
  const bool serving = options.command == Command::Serve;
  const std::vector<std::string> operands =
      readOptions(arguments, options.plan, serving ? &options.serve : nullptr);
  if (options.command == Command::Drivers) {
    checkDriversOptions(options.plan, operands);
    return options;
  }
  if (serving) {
    checkServeOptions(options.plan, operands);
    if (!operands.empty()) options.plan.target = operands[0];
    checkSeriesOptions(options.plan);
    return options;
  }
  if (operands.empty()) throw UsageError("plan needs a TARGET: WKT text or a vector file");
  if (operands.size() > 1) throw UsageError("plan takes one TARGET, not also '" + operands[1] + "'");
  if (operands[0].empty()) throw UsageError("the TARGET is empty");
  options.plan.target = operands[0];
  if (!options.plan.format.empty() && options.plan.out.empty())
    throw UsageError("--format names the format of --out, and there is no --out");
  if (options.plan.planItemsGiven && (lowerExtension(options.plan.out) != ".plan" || !options.plan.format.empty()))
    throw UsageError("--plan-items says how a .plan holds its surveys: name --out FILE.plan");
  if (!options.plan.profile.empty() && options.plan.dem.empty())
    throw UsageError("--profile draws the ground under the route: it needs --dem");
  if (options.plan.frame == MissionFrame::Terrain && options.plan.dem.empty())
    throw UsageError("--frame terrain writes altitudes above the ground of a DEM: it needs --dem");
  checkSeriesOptions(options.plan);
  return options;
}

std::string helpText(Command command) {
  switch (command) {
    case Command::Plan:
      return std::string("Usage: vorel-host plan TARGET [options]\n\n") + kDescription + "\noptions:\n" +
             kPlanOptions + kPlanEnd + kExitStatus;
    case Command::Drivers:
      return std::string(kDriversHelp) + "\n" + kExitStatus;
    case Command::Parameters:
      return std::string(kParamsHelp) + "\n" + kExitStatus;
    case Command::Cameras:
      return std::string("Usage: vorel-host cameras\n\n"
                         "Prints the camera presets \"vorel-host plan --camera NAME\" sets: each camera's\n"
                         "sensor, image and real focal length, and where each figure comes from.\n") +
             "\n" + kExitStatus;
    case Command::Serve:
      return std::string(kServeHelp) + "\n" + kExitStatus;
    case Command::Check:
      return kCheckHelp;
    case Command::Help:
    case Command::Version:
      break;
  }
  return std::string(kCommands) + "\n" + kDescription + "\nplan options:\n" + kPlanOptions + kPlanEnd +
         "\n" + kCheckHelp + "\n" +
         "\"vorel-host params\" lists the planner parameters; \"vorel-host COMMAND --help\"\n"
         "shows one command's help.\n" +
         kExitStatus;
}

std::string versionText() { return std::string("vorel-host ") + VOREL_VERSION + "\n"; }

}  // namespace vorel::app
