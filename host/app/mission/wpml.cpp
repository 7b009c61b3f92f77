#include "mission/wpml.h"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <cpl_vsi.h>

#include "mission/photostops.h"

namespace vorel::app {
namespace {

// Metres and metres per second to the millimetre, as the reference's own
// examples give them.
std::string metres(double value) {
  double rounded = std::round(value * 1000.0) / 1000.0;
  if (rounded == 0.0) rounded = 0.0;  // no "-0"
  return exactNumber(rounded);
}

std::string element(const std::string& indent, const char* name, const std::string& value) {
  return indent + "<wpml:" + name + ">" + value + "</wpml:" + name + ">\n";
}

const char* finishAction(AircraftEndAction end) {
  switch (end) {
    case AircraftEndAction::ReturnHome: return "goHome";
    case AircraftEndAction::Land: return "autoLand";
    case AircraftEndAction::None: break;
  }
  return "noAction";
}

// Everything both documents derive from the flight, checked once.
struct Heights {
  std::vector<double> relative;     // above the take-off point
  std::vector<double> ellipsoidal;  // WGS 84
  double takeoffEllipsoidal = 0.0;
  double takeoffSecurityHeight = wpml::kDefaultTakeoffSecurityHeight;
  double returnHomeHeight = 0.0;
  double distance = 0.0;  // metres along the route, heights included
};

Heights heightsOf(const AircraftFlight& flight) {
  if (flight.route.empty()) throw std::invalid_argument("the route has no point to fly");
  if (!(flight.speed >= wpml::kMinSpeed && flight.speed <= wpml::kMaxSpeed))
    throw std::invalid_argument("a WPML mission flies at least 1 and at most 15 m/s (waypointSpeed), not " +
                                metres(flight.speed) + " m/s: set --param speed=1 to 15");
  if (!flight.toEllipsoidal) throw std::invalid_argument("a WPML mission needs ellipsoidal heights");
  if (flight.heightMode == AircraftHeightMode::AboveGround)
    throw std::invalid_argument(
        "a WPML mission's heights are over the take-off point or absolute (--frame home or amsl), not over a DEM's "
        "ground: its aircraft follow the terrain by their own sensing");
  Heights heights;
  if (flight.takeoffClimb) {
    const double climb = *flight.takeoffClimb;
    if (!(climb >= wpml::kMinTakeoffSecurityHeight && climb <= wpml::kMaxTakeoffSecurityHeight))
      throw std::invalid_argument("a WPML mission's take-off climb (--takeoff) is 1.2 to 1500 m, not " +
                                  metres(climb) + " m");
    heights.takeoffSecurityHeight = climb;
  }
  const GeoPosition& takeoff = flight.takeoff;
  heights.takeoffEllipsoidal = flight.toEllipsoidal(takeoff.longitude, takeoff.latitude, takeoff.altitude);
  const GeographicLib::Geodesic& geodesic = GeographicLib::Geodesic::WGS84();
  for (std::size_t i = 0; i < flight.route.size(); ++i) {
    const GeoPosition& position = flight.route[i].position;
    heights.relative.push_back(position.altitude - takeoff.altitude);
    heights.ellipsoidal.push_back(flight.toEllipsoidal(position.longitude, position.latitude, position.altitude));
    if (i == 0) continue;
    const GeoPosition& previous = flight.route[i - 1].position;
    double ground = 0.0;
    geodesic.Inverse(previous.latitude, previous.longitude, position.latitude, position.longitude, ground);
    heights.distance += std::hypot(ground, position.altitude - previous.altitude);
  }
  // Home at the height of the highest waypoint over the take-off point, and
  // never under 20 m, the least return-to-home height the aircraft take,
  // unless the plan raised it to clear the ground on the way home.
  heights.returnHomeHeight = wpmlReturnHeight(flight);
  return heights;
}

std::string count(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// The format's own bounds on what the flight makes of it, checked before a
// waypoint is made: a county's photo stops are counted, never built.
void checkLimits(const AircraftFlight& flight) {
  if (flight.route.empty()) throw std::invalid_argument("the route has no point to fly");
  const bool hover = flight.hoverCapture > 0.0 && flight.triggerDistance > 0.0;
  if (hover && !(flight.hoverCapture <= wpml::kMaxHover))
    throw std::invalid_argument("a WPML hover holds at most 3300 s (55 minutes, longer than any aircraft that flies "
                                "WPML stays up), not hoverCapture=" + count(flight.hoverCapture) +
                                " s: set hoverCapture to the seconds the camera needs at each photo");
  double waypoints = static_cast<double>(flight.route.size());
  double groups = 0.0;  // the highest actionGroupId: the gimbal's is 0
  if (hover) {
    const PhotoStopCount counted = countPhotoStops(flight.route, flight.triggerDistance);
    waypoints = counted.waypoints;
    groups = counted.photos;
  } else if (flight.triggerDistance > 0.0) {
    groups = static_cast<double>(photoLegs(flight.route).size());
    for (bool end : runEndPhotos(flight.route, flight.triggerDistance)) groups += end ? 1.0 : 0.0;
  }
  const std::string advice = hover ? "lengthen the trigger distance (lower \"frontOverlap\" or raise "
                                     "\"triggerDistance\"), split the route into flights (\"maxFlightTime\"), or set "
                                     "hoverCapture=0 to trigger by distance"
                                   : "widen \"lineSpacing\" or split the route into flights (\"maxFlightTime\")";
  if (waypoints - 1.0 > wpml::kMaxIndex)
    throw std::invalid_argument("a WPML mission numbers its waypoints 0 to 65535 (wpml:index), and this one would have " +
                                count(waypoints) + (hover ? " (a waypoint per photo with hoverCapture)" : "") + ": " +
                                advice);
  if (groups > wpml::kMaxIndex)
    throw std::invalid_argument("a WPML mission numbers its action groups 0 to 65535 (wpml:actionGroupId), and this "
                                "one would need " + count(groups + 1.0) +
                                (hover ? " (one per photo with hoverCapture, and the gimbal's)" : "") + ": " + advice);
}

class Writer {
 public:
  Writer(const AircraftFlight& flight, const WpmlSettings& settings)
      : flight_((checkLimits(flight), withStops(flight, photo_))), settings_(settings), heights_(heightsOf(flight_)),
        runs_(photoLegs(flight_.route)) {
    // A photo's group is numbered after the gimbal's (0), in flying order.
    for (bool here : photo_) {
      photoGroup_.push_back(static_cast<int>(photos_) + 1);
      if (here) ++photos_;
    }
    // By distance, a run's end photo has a group of its own after the runs'.
    if (!hovers(flight_)) {
      endPhoto_ = runEndPhotos(flight_.route, flight_.triggerDistance);
      int next = static_cast<int>(runs_.size()) + 1;
      for (bool end : endPhoto_) endGroup_.push_back(end ? next++ : 0);
    }
  }

  std::string waylines() const {
    std::string text = header();
    text += missionConfig(false);
    text += "    <Folder>\n";
    const std::string in = "      ";
    text += element(in, "templateId", "0");
    text += element(in, "executeHeightMode", absolute() ? "WGS84" : "relativeToStartPoint");
    text += element(in, "waylineId", "0");
    text += element(in, "distance", metres(heights_.distance));
    // Flying at the speed, and holding at every photo (no acceleration modelled).
    text += element(in, "duration",
                    metres(heights_.distance / flight_.speed + static_cast<double>(photos_) * flight_.hoverCapture));
    text += element(in, "autoFlightSpeed", metres(flight_.speed));
    for (std::size_t i = 0; i < flight_.route.size(); ++i) {
      text += placemarkStart(i);
      const std::string pin = "        ";
      text += element(pin, "executeHeight", metres(absolute() ? heights_.ellipsoidal[i] : heights_.relative[i]));
      text += element(pin, "waypointSpeed", metres(flight_.speed));
      text += pin + "<wpml:waypointHeadingParam>\n";
      text += headingParam(pin + "  ", true);
      text += pin + "</wpml:waypointHeadingParam>\n";
      text += pin + "<wpml:waypointTurnParam>\n";
      text += element(pin + "  ", "waypointTurnMode", kTurnMode);
      text += element(pin + "  ", "waypointTurnDampingDist", "0");
      text += pin + "</wpml:waypointTurnParam>\n";
      text += element(pin, "useStraightLine", "1");
      text += actionGroups(i);
      text += "      </Placemark>\n";
    }
    text += "    </Folder>\n";
    return text + footer();
  }

  std::string templateKml() const {
    std::string text = header();
    const std::string created = std::to_string(static_cast<std::int64_t>(settings_.created) * 1000);
    text += element("    ", "author", "vorel-host");
    text += element("    ", "createTime", created);
    text += element("    ", "updateTime", created);
    text += missionConfig(true);
    text += "    <Folder>\n";
    const std::string in = "      ";
    text += element(in, "templateType", "waypoint");
    text += element(in, "templateId", "0");
    text += in + "<wpml:waylineCoordinateSysParam>\n";
    text += element(in + "  ", "coordinateMode", "WGS84");
    // The template is edited in heights above sea level when absolute; the
    // aircraft executes the ellipsoidal ones of waylines.wpml.
    text += element(in + "  ", "heightMode", absolute() ? "EGM96" : "relativeToStartPoint");
    text += element(in + "  ", "positioningType", "GPS");
    text += in + "</wpml:waylineCoordinateSysParam>\n";
    text += element(in, "autoFlightSpeed", metres(flight_.speed));
    text += in + "<wpml:payloadParam>\n";
    text += element(in + "  ", "payloadPositionIndex", std::to_string(settings_.aircraft.payloadPositionIndex));
    text += element(in + "  ", "imageFormat", "wide");
    text += in + "</wpml:payloadParam>\n";
    text += element(in, "globalWaypointTurnMode", kTurnMode);
    text += element(in, "globalUseStraightLine", "1");
    text += element(in, "gimbalPitchMode", "manual");
    text += element(in, "globalHeight", metres(templateHeight(0)));
    text += in + "<wpml:globalWaypointHeadingParam>\n";
    text += headingParam(in + "  ", false);
    text += in + "</wpml:globalWaypointHeadingParam>\n";
    for (std::size_t i = 0; i < flight_.route.size(); ++i) {
      text += placemarkStart(i);
      const std::string pin = "        ";
      text += element(pin, "ellipsoidHeight", metres(heights_.ellipsoidal[i]));
      text += element(pin, "height", metres(templateHeight(i)));
      text += element(pin, "useGlobalHeight", "0");
      text += element(pin, "useGlobalSpeed", "1");
      text += element(pin, "useGlobalHeadingParam", "1");
      text += element(pin, "useGlobalTurnParam", "1");
      text += actionGroups(i);
      text += "      </Placemark>\n";
    }
    text += "    </Folder>\n";
    return text + footer();
  }

 private:
  // Stop at every waypoint: the path runs through each point exactly, so a
  // sensing leg starts and ends where it was planned.
  static constexpr const char* kTurnMode = "toPointAndStopWithDiscontinuityCurvature";

  // Hover and capture: the flight with a waypoint per photo, `photo` marking
  // them (mission/photostops.h); any other flight as it is.
  static AircraftFlight withStops(const AircraftFlight& flight, std::vector<bool>& photo) {
    AircraftFlight flown = flight;
    if (!hovers(flight)) return flown;
    PhotoStops stops = withPhotoStops(flight.route, flight.triggerDistance, flight.maxPoints);
    flown.route = std::move(stops.points);
    photo = std::move(stops.photo);
    return flown;
  }
  static bool hovers(const AircraftFlight& flight) { return flight.hoverCapture > 0.0 && flight.triggerDistance > 0.0; }

  bool absolute() const { return flight_.heightMode == AircraftHeightMode::Absolute; }
  bool camera() const { return flight_.triggerDistance > 0.0 && !runs_.empty(); }

  double templateHeight(std::size_t i) const {
    return absolute() ? flight_.route[i].position.altitude : heights_.relative[i];
  }

  static std::string header() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"") + wpml::kKmlNamespace +
           "\" xmlns:wpml=\"" + wpml::kNamespace + "\">\n  <Document>\n";
  }
  static std::string footer() { return "  </Document>\n</kml>\n"; }

  std::string missionConfig(bool forTemplate) const {
    const std::string in = "      ";
    std::string text = "    <wpml:missionConfig>\n";
    // Climb to the take-off security height, then fly to the first waypoint.
    text += element(in, "flyToWaylineMode", "safely");
    text += element(in, "finishAction", finishAction(flight_.end));
    // Losing the remote controller's signal brings the aircraft home rather
    // than letting it fly on out of the pilot's reach.
    text += element(in, "exitOnRCLost", "executeLostAction");
    text += element(in, "executeRCLostAction", "goBack");
    text += element(in, "takeOffSecurityHeight", metres(heights_.takeoffSecurityHeight));
    if (forTemplate) {
      const GeoPosition& takeoff = flight_.takeoff;
      text += element(in, "takeOffRefPoint",
                      exactNumber(takeoff.latitude) + "," + exactNumber(takeoff.longitude) + "," +
                          metres(heights_.takeoffEllipsoidal));
      text += element(in, "takeOffRefPointAGLHeight", "0");
    }
    text += element(in, "globalTransitionalSpeed", metres(flight_.speed));
    text += element(in, "globalRTHHeight", metres(heights_.returnHomeHeight));
    const WpmlAircraft& aircraft = settings_.aircraft;
    text += in + "<wpml:droneInfo>\n";
    text += element(in + "  ", "droneEnumValue", std::to_string(aircraft.droneEnumValue));
    text += element(in + "  ", "droneSubEnumValue", std::to_string(aircraft.droneSubEnumValue));
    text += in + "</wpml:droneInfo>\n";
    text += in + "<wpml:payloadInfo>\n";
    text += element(in + "  ", "payloadEnumValue", std::to_string(aircraft.payloadEnumValue));
    text += element(in + "  ", "payloadSubEnumValue", std::to_string(aircraft.payloadSubEnumValue));
    text += element(in + "  ", "payloadPositionIndex", std::to_string(aircraft.payloadPositionIndex));
    text += in + "</wpml:payloadInfo>\n";
    return text + "    </wpml:missionConfig>\n";
  }

  std::string placemarkStart(std::size_t i) const {
    const GeoPosition& position = flight_.route[i].position;
    return "      <Placemark>\n        <Point>\n          <coordinates>" + exactNumber(position.longitude) + "," +
           exactNumber(position.latitude) + "</coordinates>\n        </Point>\n" +
           element("        ", "index", std::to_string(i));
  }

  // The aircraft's nose along the wayline; no point of interest.
  static std::string headingParam(const std::string& in, bool perWaypoint) {
    std::string text = element(in, "waypointHeadingMode", "followWayline");
    text += element(in, "waypointHeadingAngle", "0");
    text += element(in, "waypointPoiPoint", "0.000000,0.000000,0.000000");
    if (perWaypoint) text += element(in, "waypointHeadingAngleEnable", "0");
    text += element(in, "waypointHeadingPathMode", "followBadArc");
    return text;
  }

  // The action groups that start at waypoint i: the gimbal turned straight
  // down at the first waypoint; then, by distance, a photo every trigger
  // distance over each sensing leg that starts here, ending at the leg's last
  // waypoint, and at that waypoint a photo on reaching it where the last by
  // distance falls short of it; or, with hoverCapture, at a photo's waypoint a group of its own
  // that hovers hoverCapture seconds (the reference's hover action, its
  // hoverTime in seconds above 0, every digit kept so that no hold rounds to
  // 0) and then takes the photo: a sequence group runs its
  // actions one after the other, so the photo is taken holding still.
  std::string actionGroups(std::size_t i) const {
    if (!camera()) return "";
    const std::string in = "        ";
    std::string text;
    if (i == 0) {
      text += groupStart(0, 0, 0) + element(in + "    ", "actionTriggerType", "reachPoint") +
              in + "  </wpml:actionTrigger>\n";
      text += actionStart(0, "gimbalRotate");
      const std::string pin = in + "      ";
      text += element(pin, "gimbalHeadingYawBase", "aircraft");
      text += element(pin, "gimbalRotateMode", "absoluteAngle");
      text += element(pin, "gimbalPitchRotateEnable", "1");
      text += element(pin, "gimbalPitchRotateAngle", "-90");
      text += element(pin, "gimbalRollRotateEnable", "0");
      text += element(pin, "gimbalRollRotateAngle", "0");
      text += element(pin, "gimbalYawRotateEnable", "0");
      text += element(pin, "gimbalYawRotateAngle", "0");
      text += element(pin, "gimbalRotateTimeEnable", "0");
      text += element(pin, "gimbalRotateTime", "0");
      text += element(pin, "payloadPositionIndex", payload());
      text += actionEnd() + groupEnd();
    }
    if (hovers(flight_)) {
      if (!photo_[i]) return text;
      text += groupStart(photoGroup_[i], i, i) +
              element(in + "    ", "actionTriggerType", "reachPoint") + in + "  </wpml:actionTrigger>\n";
      text += actionStart(0, "hover") + element(in + "      ", "hoverTime", exactNumber(flight_.hoverCapture)) +
              actionEnd();
      text += takePhoto(1, "wp" + std::to_string(i)) + groupEnd();
      return text;
    }
    for (std::size_t run = 0; run < runs_.size(); ++run) {
      if (runs_[run].first != i) continue;
      text += groupStart(static_cast<int>(run) + 1, runs_[run].first, runs_[run].last);
      text += element(in + "    ", "actionTriggerType", "multipleDistance");
      text += element(in + "    ", "actionTriggerParam", metres(flight_.triggerDistance));
      text += in + "  </wpml:actionTrigger>\n";
      text += takePhoto(0, "leg" + std::to_string(run + 1)) + groupEnd();
    }
    if (!endPhoto_[i]) return text;
    // The photo on reaching a run's end, which the last one by distance
    // falls short of.
    for (std::size_t run = 0; run < runs_.size(); ++run) {
      if (runs_[run].last != i) continue;
      text += groupStart(endGroup_[i], i, i) + element(in + "    ", "actionTriggerType", "reachPoint") + in +
              "  </wpml:actionTrigger>\n";
      text += takePhoto(0, "leg" + std::to_string(run + 1) + "end") + groupEnd();
      break;
    }
    return text;
  }

  std::string payload() const { return std::to_string(settings_.aircraft.payloadPositionIndex); }

  // The photo's file named by `suffix`, so that each image tells where it
  // was taken.
  std::string takePhoto(int id, const std::string& suffix) const {
    const std::string pin = "              ";
    return actionStart(id, "takePhoto") + element(pin, "payloadPositionIndex", payload()) +
           element(pin, "fileSuffix", suffix) + element(pin, "payloadLensIndex", "wide") +
           element(pin, "useGlobalPayloadLensIndex", "0") + actionEnd();
  }

  static std::string groupStart(int id, std::size_t first, std::size_t last) {
    const std::string in = "        ";
    std::string text = in + "<wpml:actionGroup>\n";
    text += element(in + "  ", "actionGroupId", std::to_string(id));
    text += element(in + "  ", "actionGroupStartIndex", std::to_string(first));
    text += element(in + "  ", "actionGroupEndIndex", std::to_string(last));
    text += element(in + "  ", "actionGroupMode", "sequence");
    // The trigger's own elements follow one level deeper.
    return text + in + "  <wpml:actionTrigger>\n";
  }

  static std::string actionStart(int id, const char* function) {
    const std::string in = "          ";
    return in + "<wpml:action>\n" + element(in + "  ", "actionId", std::to_string(id)) +
           element(in + "  ", "actionActuatorFunc", function) + in + "  <wpml:actionActuatorFuncParam>\n";
  }

  static std::string actionEnd() { return "            </wpml:actionActuatorFuncParam>\n          </wpml:action>\n"; }
  static std::string groupEnd() { return "        </wpml:actionGroup>\n"; }

  std::vector<bool> photo_;  // with hoverCapture, per waypoint: a photo's stop (filled before flight_)
  const AircraftFlight flight_;
  const WpmlSettings& settings_;
  Heights heights_;
  std::vector<PhotoLeg> runs_;
  std::size_t photos_ = 0;
  std::vector<int> photoGroup_;  // per waypoint, the group id of its photo when it has one
  std::vector<bool> endPhoto_;   // by distance, per waypoint: a run's end photo there
  std::vector<int> endGroup_;    // per waypoint, that photo's group id
};

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

void addEntry(zip_t* archive, const std::string& path, const char* name, const std::string& text, std::time_t date) {
  // libzip keeps the buffer until zip_close; `text` outlives it in the caller.
  zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
  if (source == nullptr) throw std::runtime_error("cannot write '" + path + "': " + zip_strerror(archive));
  const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    throw std::runtime_error("cannot write '" + path + "': " + zip_strerror(archive));
  }
  const auto entry = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, entry, ZIP_CM_DEFLATE, 9) != 0 ||
      zip_file_set_mtime(archive, entry, date, 0) != 0)
    throw std::runtime_error("cannot write '" + path + "': " + zip_strerror(archive));
}

// GDAL's reader sees the entries whole: a short write shows as a missing
// entry or a wrong size.
void readBack(const std::string& path, const char* name, std::size_t size) {
  const std::string inside = "/vsizip/{" + path + "}/" + name;
  VSIStatBufL stat;
  if (VSIStatL(inside.c_str(), &stat) != 0 || static_cast<std::size_t>(stat.st_size) != size)
    throw std::runtime_error("cannot write '" + path + "': " + name + " does not read back whole");
}

}  // namespace

std::string wpmlWaylines(const AircraftFlight& flight, const WpmlSettings& settings) {
  return Writer(flight, settings).waylines();
}

std::string wpmlTemplate(const AircraftFlight& flight, const WpmlSettings& settings) {
  return Writer(flight, settings).templateKml();
}

void writeWpmlKmz(const std::string& path, const AircraftFlight& flight, const WpmlSettings& settings) {
  const Writer writer(flight, settings);
  const std::string templateText = writer.templateKml();
  const std::string waylinesText = writer.waylines();
  int error = 0;
  std::unique_ptr<zip_t, ZipDiscard> archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (!archive) {
    zip_error_t reason;
    zip_error_init_with_code(&reason, error);
    const std::string message = "cannot write '" + path + "': " + zip_error_strerror(&reason);
    zip_error_fini(&reason);
    throw std::runtime_error(message);
  }
  addEntry(archive.get(), path, "wpmz/template.kml", templateText, settings.created);
  addEntry(archive.get(), path, "wpmz/waylines.wpml", waylinesText, settings.created);
  if (zip_close(archive.get()) != 0) throw std::runtime_error("cannot write '" + path + "': " + zip_strerror(archive.get()));
  archive.release();  // closed: nothing left to discard
  readBack(path, "wpmz/template.kml", templateText.size());
  readBack(path, "wpmz/waylines.wpml", waylinesText.size());
}

}  // namespace vorel::app
