#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "series/series.h"

namespace vorel::app {

// A command line the program cannot act on. The program answers it with exit
// status 2; every other failure exits with 1.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Command { Help, Version, Drivers, Plan, Parameters, Serve, Cameras, Check };

// --home: WGS 84 degrees, and metres above mean sea level when given.
struct HomeOption {
  double longitude = 0.0;
  double latitude = 0.0;
  std::optional<double> altitude;
};

// --drone and --payload: the aircraft and camera a WPML mission declares, as
// the reference's enumeration values (type, sub type, and for a camera its
// mount position).
struct WpmlModelOption {
  int type = 0;
  int subType = 0;
  int position = 0;
};

// The order a series is flown in: the layer's, or one that cuts the transit.
enum class SeriesOrder { File, Nearest };

// The frame of every altitude of a mission: relative to home (MAVLink frame
// 3), above mean sea level (0), or above the terrain (10, needs --dem).
enum class MissionFrame { Home, AboveSeaLevel, Terrain };

// What a mission does after its last waypoint.
enum class MissionEnd { ReturnToLaunch, Land, None };

// How a .plan writes the areas it surveys: as the ground station's editable
// survey items where it can, or as plain waypoints throughout.
enum class PlanItems { Survey, Simple };

// The vehicle and autopilot firmware a .plan names; generic when not given.
enum class Vehicle { Generic, Copter, Plane, Vtol };
enum class Firmware { Generic, Px4, ArduPilot };

// The highest a height or altitude of a mission may be, metres: above it a
// number is a slip (1e308 typed), not a flight.
constexpr double kHighestMissionHeight = 10000.0;
// Home's altitude above mean sea level: from the Dead Sea's shore to above
// the highest summit.
constexpr double kLowestHomeAltitude = -500.0;
constexpr double kHighestHomeAltitude = 9000.0;

// What `vorel-host plan` was asked to do. The drivers command reads only
// `plugin`.
struct PlanOptions {
  std::string target;  // WKT text or a vector file GDAL reads
  bool isLastOne = false;
  std::string plugin;  // empty: VOREL_PLUGIN_PATH, else the plug-in beside the program
  std::vector<std::pair<std::string, std::string>> parameters;  // in command-line order
  // --camera: the preset's name; its figures lead `parameters`, so that any
  // given beside it wins.
  std::string camera;
  std::size_t cameraParameters = 0;  // how many of `parameters` the preset put first
  // --ground: a 2-D target's ground (or one for every vertex of a 3-D one),
  // metres above mean sea level.
  std::optional<double> ground;
  bool groundGivenAsAltitude = false;  // by the old name --altitude
  long long feature = 0;  // counted from 0 in the layer's reading order
  std::string layer;      // empty: the first layer
  std::string srs;        // the target's CRS, as --srs gives it; empty: the file's, or none
  std::string out;
  std::string format;  // a GDAL vector driver for --out; empty: by the extension
  std::string picture;
  std::string dem;      // the terrain the route follows; empty: the target's own surface
  std::string profile;  // the elevation profile picture, .png or .svg; needs dem
  bool quiet = false;
  std::optional<double> takeoff;   // metres above home; missions only
  std::optional<HomeOption> home;  // missions only
  std::optional<WpmlModelOption> drone;    // WPML missions (.kmz) only
  std::optional<WpmlModelOption> payload;  // WPML missions (.kmz) only
  std::string avoid;               // zones to avoid: a vector file of polygons; empty: none
  MissionFrame frame = MissionFrame::Home;       // missions only
  MissionEnd end = MissionEnd::ReturnToLaunch;  // missions only
  Vehicle vehicle = Vehicle::Generic;
  Firmware firmware = Firmware::Generic;
  PlanItems planItems = PlanItems::Survey;  // .plan only
  bool planItemsGiven = false;
  bool allowBelowHome = false;  // waypoints below home are flown (a field in a valley below the take-off hill)
  bool missionOptionGiven = false;  // --frame, --end, --vehicle, --firmware or --allow-below-home

  // A series: set by --features; the options below apply to series only.
  std::optional<FeatureSelection> features;
  SeriesOrder order = SeriesOrder::File;
  unsigned jobs = 0;  // 0: one per core
  bool skipInvalid = false;
  bool featureGiven = false;  // --feature was on the command line
  bool orderGiven = false;    // --order was on the command line
};

// What `vorel-host serve` was asked to do besides planning. `plan` holds the
// plan options of its command line, which every request starts from.
struct ServeOptions {
  std::string listen = "127.0.0.1:0";  // ADDRESS:PORT; port 0 takes a free one
  std::string tiles;                   // an XYZ tile URL template for the page; empty: offline
  std::string tilesAttribution;        // shown on the map under the tiles
  std::string basemap;                 // a raster GDAL reads, served as the page's own tiles
  double timeLimit = 60.0;             // seconds a request may plan
  std::size_t uploadLimit = 32u << 20;  // bytes of an upload or a request body
  std::size_t maxPoints = 1000000;      // route points a plan may have, whatever the request asks
  // The plan options of the command line but --dem, in order, as
  // "--name=value" or "--flag": a request's own are read after them.
  std::vector<std::string> planArguments;
};

// What `vorel-host check` was asked to do: the mission file, the target
// whose coverage is measured, the report's form; the DEM, zones, home,
// ground, parameters and picture come in `plan` as the plan command reads
// them (`plan.target` unused).
struct CheckOptions {
  std::string mission;
  std::string target;  // empty: no coverage
  bool json = false;
  bool endGiven = false;    // --end: a Litchi mission's finish action
  bool frameGiven = false;  // --frame: a Litchi mission's heights without an altitudemode column
  PlanOptions plan;
};

struct Options {
  Command command = Command::Help;
  Command helpFor = Command::Help;  // the command whose help `vorel-host CMD --help` asks for
  PlanOptions plan;
  ServeOptions serve;  // for Command::Serve
  CheckOptions check;  // for Command::Check
};

// Reads the command line. Options may come before or after TARGET, as
// "--name VALUE" or "--name=VALUE"; "--" ends the options. Throws UsageError
// naming the first thing that is wrong.
Options parseCommandLine(const std::vector<std::string>& arguments);

// The help of one command (Plan, Drivers, Parameters), or of the program as a
// whole (Help), ending in a newline.
std::string helpText(Command command);

// "vorel-host VERSION", ending in a newline.
std::string versionText();

}  // namespace vorel::app
