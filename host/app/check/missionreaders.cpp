#include "check/missionreaders.h"

#include <algorithm>
#include <array>
#include <limits>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <cpl_error.h>
#include <cpl_json.h>
#include <cpl_minixml.h>
#include <cpl_vsi.h>

#include "asciicase.h"
#include "heights/geoid.h"
#include "mission/litchi.h"
#include "options.h"

namespace vorel::app {
namespace {

using Failure = std::runtime_error;

std::string quoted(const std::string& name) { return "'" + name + "'"; }

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The whole file through GDAL's virtual file system, so that /vsizip/ and
// /vsimem/ paths read as plain ones do.
std::string readWhole(const std::string& path, const std::string& name) {
  VSILFILE* file = VSIFOpenL(path.c_str(), "rb");
  if (file == nullptr) throw Failure("cannot open " + quoted(name));
  std::string text;
  char buffer[65536];
  while (true) {
    const std::size_t got = VSIFReadL(buffer, 1, sizeof buffer, file);
    text.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  VSIFCloseL(file);
  return text;
}

// One field as a number: C's strtod on the whole text, blanks around it
// allowed, "nan" (any case) for an unset parameter.
std::optional<double> number(std::string text) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
  text = text.substr(start);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

// A whole number from 0 to `most`.
bool whole(double value, double most) { return value >= 0.0 && value <= most && value == std::floor(value); }

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    result.push_back(line);
    start = end + 1;
  }
  return result;
}

bool blankLine(const std::string& line) {
  return std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

Firmware firmwareOf(int type) {
  if (type == mavlink::kAutopilotPx4) return Firmware::Px4;
  if (type == mavlink::kAutopilotArduPilot) return Firmware::ArduPilot;
  return Firmware::Generic;
}

Vehicle vehicleOf(int type) {
  switch (type) {
    case mavlink::kTypeFixedWing:
      return Vehicle::Plane;
    case mavlink::kTypeQuadrotor:
    case 13:  // MAV_TYPE_HEXAROTOR
    case 14:  // MAV_TYPE_OCTOROTOR
    case 15:  // MAV_TYPE_TRICOPTER
    case 4:   // MAV_TYPE_HELICOPTER
      return Vehicle::Copter;
    case 19:  // MAV_TYPE_VTOL_TAILSITTER_DUOROTOR
    case mavlink::kTypeVtolQuadrotor:
    case 21:  // MAV_TYPE_VTOL_TILTROTOR
    case 22:  // MAV_TYPE_VTOL_FIXEDROTOR
    case 23:  // MAV_TYPE_VTOL_TAILSITTER
      return Vehicle::Vtol;
    default:
      return Vehicle::Generic;
  }
}

// Home's altitude when the file gives none (or --home gives it without
// one): the ground's there, the DEM's first, else --ground.
double groundAtHome(const GeoPosition& home, const MissionReadSettings& settings, const std::string& name,
                    const char* why) {
  if (settings.groundAt) {
    const double ground = settings.groundAt(home.longitude, home.latitude);
    if (std::isfinite(ground)) return ground;
  }
  if (settings.ground) return *settings.ground;
  throw UsageError(quoted(name) + " " + why + ": give --home LON,LAT,ALT, --dem or --ground");
}

// --home over the file's own home (`fileHome`, when it has one).
GeoPosition chooseHome(const std::optional<GeoPosition>& fileHome, const MissionReadSettings& settings,
                       const std::string& name, const char* missing) {
  if (!settings.home) {
    if (!fileHome) throw UsageError(quoted(name) + " " + missing + ": give --home LON,LAT[,ALT]");
    return *fileHome;
  }
  GeoPosition home = *settings.home;
  if (!std::isfinite(home.altitude))
    home.altitude = fileHome && std::isfinite(fileHome->altitude)
                        ? fileHome->altitude
                        : groundAtHome(home, settings, name, "gives no altitude for the take-off");
  return home;
}

// --- .plan ---

MissionItem simpleItem(const CPLJSONObject& object, const std::string& what) {
  MissionItem item;
  item.params.fill(std::numeric_limits<double>::quiet_NaN());
  const CPLJSONObject command = object.GetObj("command");
  if (!command.IsValid() || command.GetType() != CPLJSONObject::Type::Integer)
    throw Failure(what + " has no command number");
  item.command = command.ToInteger();
  item.frame = object.GetInteger("frame", mavlink::kFrameMission);
  item.autoContinue = object.GetBool("autoContinue", true);
  const CPLJSONArray params = object.GetArray("params");
  if (!params.IsValid()) throw Failure(what + " has no params");
  const CPLJSONArray coordinate = object.GetArray("coordinate");  // version 1: params 1-4 and a coordinate
  const int count = params.Size();
  if (count != 7 && !(count == 4 && coordinate.IsValid() && coordinate.Size() == 3))
    throw Failure(what + " has " + std::to_string(count) + " params, not 7");
  const auto value = [&what](const CPLJSONObject& field, int k) {
    switch (field.GetType()) {
      case CPLJSONObject::Type::Null:
        return std::numeric_limits<double>::quiet_NaN();
      case CPLJSONObject::Type::Integer:
      case CPLJSONObject::Type::Long:
      case CPLJSONObject::Type::Double:
        return field.ToDouble();
      default:
        throw Failure(what + "'s param " + std::to_string(k + 1) + " is not a number");
    }
  };
  for (int k = 0; k < count; ++k) item.params[static_cast<std::size_t>(k)] = value(params[k], k);
  if (count == 4)
    for (int k = 0; k < 3; ++k) item.params[static_cast<std::size_t>(4 + k)] = value(coordinate[k], 4 + k);
  return item;
}

// The simple items a complex item (a survey, a corridor scan) was saved
// with: the ground station writes them under TransectStyleComplexItem.
void appendComplexItems(const CPLJSONObject& object, const std::string& what, std::vector<MissionItem>& items) {
  CPLJSONArray inner = object.GetObj("TransectStyleComplexItem").GetArray("Items");
  if (!inner.IsValid()) inner = object.GetArray("Items");
  if (!inner.IsValid())
    throw Failure(what + " (a ComplexItem \"" + object.GetString("complexItemType", "?") +
                  "\") carries no Items: save it again from a ground station that writes them");
  for (int j = 0; j < inner.Size(); ++j) {
    const std::string name = what + "'s item " + std::to_string(j + 1);
    const CPLJSONObject element = inner[j];
    const std::string type = element.GetString("type");
    if (type == "ComplexItem") appendComplexItems(element, name, items);
    else items.push_back(simpleItem(element, name));
  }
}

// --- .kmz ---

struct XmlDocument {
  explicit XmlDocument(CPLXMLNode* root) : root(root) {}
  ~XmlDocument() {
    if (root != nullptr) CPLDestroyXMLNode(root);
  }
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  CPLXMLNode* root;
};

// An element's name without its namespace prefix ("wpml:index" -> "index").
std::string localName(const CPLXMLNode* node) {
  const std::string name = node->pszValue;
  const std::size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::vector<const CPLXMLNode*> children(const CPLXMLNode* node, const std::string& name) {
  std::vector<const CPLXMLNode*> found;
  if (node == nullptr) return found;
  for (const CPLXMLNode* child = node->psChild; child != nullptr; child = child->psNext)
    if (child->eType == CXT_Element && localName(child) == name) found.push_back(child);
  return found;
}

const CPLXMLNode* child(const CPLXMLNode* node, const std::string& name) {
  const std::vector<const CPLXMLNode*> found = children(node, name);
  return found.empty() ? nullptr : found.front();
}

std::optional<std::string> textOf(const CPLXMLNode* node, const std::string& name) {
  const CPLXMLNode* element = child(node, name);
  if (element == nullptr) return std::nullopt;
  std::string text;
  for (const CPLXMLNode* part = element->psChild; part != nullptr; part = part->psNext)
    if (part->eType == CXT_Text) text += part->pszValue;
  return text;
}

std::optional<double> numberOf(const CPLXMLNode* node, const std::string& name, const std::string& what) {
  const std::optional<std::string> text = textOf(node, name);
  if (!text) return std::nullopt;
  const std::optional<double> value = number(*text);
  if (!value || !std::isfinite(*value)) throw Failure(what + "'s " + name + " is not a number: '" + *text + "'");
  return value;
}

// The document element (kml) of a parsed XML text.
const CPLXMLNode* documentOf(const XmlDocument& xml, const std::string& what) {
  for (const CPLXMLNode* node = xml.root; node != nullptr; node = node->psNext)
    if (node->eType == CXT_Element && localName(node) == "kml") {
      const CPLXMLNode* document = child(node, "Document");
      if (document == nullptr) throw Failure(what + " has no Document");
      return document;
    }
  throw Failure(what + " is no KML document");
}

std::unique_ptr<XmlDocument> parseXml(const std::string& text, const std::string& what) {
  CPLErrorReset();
  auto xml = std::make_unique<XmlDocument>(CPLParseXMLString(text.c_str()));
  if (xml->root == nullptr) throw Failure(what + " is not XML: " + CPLGetLastErrorMsg());
  return xml;
}

double aboveSeaLevel(const MissionReadSettings& settings, double longitude, double latitude, double ellipsoidal) {
  return settings.aboveSeaLevel ? settings.aboveSeaLevel(longitude, latitude, ellipsoidal)
                                : aboveSeaLevelFromEllipsoidal(longitude, latitude, ellipsoidal);
}

// --- Litchi ---

std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  for (std::string& each : fields) {
    while (!each.empty() && std::isspace(static_cast<unsigned char>(each.back())) != 0) each.pop_back();
    std::size_t start = 0;
    while (start < each.size() && std::isspace(static_cast<unsigned char>(each[start])) != 0) ++start;
    each = each.substr(start);
  }
  return fields;
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool isLitchiHeader(const std::string& line) {
  const std::vector<std::string> fields = csvFields(line);
  return fields.size() >= 3 && lowered(fields[0]) == "latitude" && lowered(fields[1]) == "longitude" &&
         lowered(fields[2]).rfind("altitude", 0) == 0;
}

}  // namespace

MissionFormat missionFileFormat(const std::string& path) {
  if (const std::optional<MissionFormat> format = missionFormatFor(path)) return *format;
  const std::string name = fileName(path);
  if (lowerExtension(path) == ".csv") {
    const std::string text = readWhole(path, name);
    const std::string first = lines(text).front();
    if (isLitchiHeader(first)) return MissionFormat::LitchiCsv;
    throw Failure(quoted(name) + " is no Litchi mission: its first line is not the header latitude,longitude,"
                  "altitude(m),...");
  }
  throw Failure(quoted(name) + " is no mission file this program reads: .plan, .waypoints, .kmz or a Litchi .csv");
}

Mission readPlanText(const std::string& text, const std::string& name, const MissionReadSettings& settings) {
  CPLJSONDocument document;
  CPLErrorReset();
  if (!document.LoadMemory(text)) throw Failure(quoted(name) + " is not JSON: " + CPLGetLastErrorMsg());
  const CPLJSONObject root = document.GetRoot();
  if (root.GetType() != CPLJSONObject::Type::Object || root.GetString("fileType") != "Plan")
    throw Failure(quoted(name) + " is no plan file: its fileType is not \"Plan\"");
  const CPLJSONObject plan = root.GetObj("mission");
  if (!plan.IsValid() || plan.GetType() != CPLJSONObject::Type::Object)
    throw Failure(quoted(name) + " has no mission");
  Mission mission;
  if (plan.GetDouble("cruiseSpeed", 0.0) > 0.0) mission.cruiseSpeed = plan.GetDouble("cruiseSpeed");
  if (plan.GetDouble("hoverSpeed", 0.0) > 0.0) mission.hoverSpeed = plan.GetDouble("hoverSpeed");
  mission.firmware = firmwareOf(plan.GetInteger("firmwareType", 0));
  mission.vehicle = vehicleOf(plan.GetInteger("vehicleType", 0));
  const CPLJSONArray items = plan.GetArray("items");
  if (!items.IsValid()) throw Failure(quoted(name) + " has no mission items");
  for (int k = 0; k < items.Size(); ++k) {
    const std::string what = quoted(name) + " item " + std::to_string(k + 1);
    const CPLJSONObject item = items[k];
    const std::string type = item.GetString("type");
    if (type == "SimpleItem") mission.items.push_back(simpleItem(item, what));
    else if (type == "ComplexItem") appendComplexItems(item, what, mission.items);
    else throw Failure(what + " is neither a SimpleItem nor a ComplexItem");
  }
  std::optional<GeoPosition> fileHome;
  const CPLJSONArray home = plan.GetArray("plannedHomePosition");
  if (home.IsValid() && home.Size() >= 2) {
    GeoPosition position{home[1].ToDouble(), home[0].ToDouble(),
                         home.Size() >= 3 && home[2].GetType() != CPLJSONObject::Type::Null
                             ? home[2].ToDouble()
                             : std::numeric_limits<double>::quiet_NaN()};
    if (!(position.latitude == 0.0 && position.longitude == 0.0)) fileHome = position;
  }
  mission.home = chooseHome(fileHome, settings, name, "has no plannedHomePosition");
  if (!std::isfinite(mission.home.altitude))
    mission.home.altitude = groundAtHome(mission.home, settings, name, "gives home no altitude");
  if (mission.items.empty()) throw Failure(quoted(name) + " has no mission item");
  return mission;
}

Mission readWaypointsText(const std::string& text, const std::string& name, const MissionReadSettings& settings) {
  const std::vector<std::string> all = lines(text);
  std::size_t at = 0;
  while (at < all.size() && blankLine(all[at])) ++at;
  if (at == all.size() || all[at].rfind("QGC WPL", 0) != 0)
    throw Failure(quoted(name) + " is no waypoints file: it does not start with \"QGC WPL 110\"");
  Mission mission;
  std::optional<GeoPosition> fileHome;
  long long expected = 0;
  for (std::size_t i = at + 1; i < all.size(); ++i) {
    if (blankLine(all[i])) continue;
    const std::string where = quoted(name) + " line " + std::to_string(i + 1);
    std::vector<std::string> fields;
    std::size_t start = 0;
    const std::string& line = all[i];
    while (start < line.size()) {
      while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start])) != 0) ++start;
      if (start == line.size()) break;
      std::size_t end = start;
      while (end < line.size() && std::isspace(static_cast<unsigned char>(line[end])) == 0) ++end;
      fields.push_back(line.substr(start, end - start));
      start = end;
    }
    if (fields.size() != 12)
      throw Failure(where + " has " + std::to_string(fields.size()) + " fields, not the 12 of a mission item");
    std::array<double, 12> values{};
    for (std::size_t f = 0; f < 12; ++f) {
      const std::optional<double> value = number(fields[f]);
      if (!value) throw Failure(where + ": field " + std::to_string(f + 1) + " is not a number: '" + fields[f] + "'");
      values[f] = *value;
    }
    const double index = values[0];
    if (!(index >= 0.0 && index <= mavlink::kMostItems) || index != std::floor(index))
      throw Failure(where + ": the item number " + fields[0] + " is no whole number from 0 to 65535");
    const auto sequence = static_cast<long long>(index);
    if (sequence != expected) {
      if (sequence > expected)
        throw Failure(where + " is item " + std::to_string(sequence) + ", where item " + std::to_string(expected) +
                      " should be: " + (sequence - expected == 1 ? "a line is" : "lines are") + " missing");
      throw Failure(where + " is item " + std::to_string(sequence) + " again, where item " +
                    std::to_string(expected) + " should be");
    }
    ++expected;
    // MISSION_ITEM's frame is 8 bits, its command 16.
    if (!whole(values[2], 255.0)) throw Failure(where + ": the frame " + fields[2] + " is no MAVLink frame (0 to 255)");
    if (!whole(values[3], 65535.0))
      throw Failure(where + ": the command " + fields[3] + " is no MAVLink command (0 to 65535)");
    MissionItem item;
    item.frame = static_cast<int>(values[2]);
    item.command = static_cast<int>(values[3]);
    for (std::size_t p = 0; p < 7; ++p) item.params[p] = values[4 + p];
    item.autoContinue = values[11] != 0.0;
    if (sequence == 0) {
      // Line 0 is home (ArduPilot's item 0), its altitude above sea level.
      if (!(item.params[4] == 0.0 && item.params[5] == 0.0))
        fileHome = GeoPosition{item.params[5], item.params[4],
                               item.frame == mavlink::kFrameGlobal ? item.params[6]
                                                                   : std::numeric_limits<double>::quiet_NaN()};
      continue;
    }
    mission.items.push_back(item);
  }
  if (expected == 0) throw Failure(quoted(name) + " has no line after its header");
  mission.home = chooseHome(fileHome, settings, name, "gives no home on its line 0 (latitude, longitude 0)");
  if (!std::isfinite(mission.home.altitude))
    mission.home.altitude = groundAtHome(mission.home, settings, name, "gives home no altitude");
  if (mission.items.empty()) throw Failure(quoted(name) + " has no mission item after home");
  return mission;
}

ReadAircraftFlight readWpmlTexts(const std::string& waylines, const std::string& templateKml,
                                 const std::string& name, const MissionReadSettings& settings) {
  // The waylines are what the aircraft executes; a KMZ with the template
  // alone (which the pilot app turns into waylines on import) is read from
  // the template, its heights in the template's height mode.
  const bool fromTemplate = waylines.empty();
  const std::string wayName = quoted(name + (fromTemplate ? "/wpmz/template.kml" : "/wpmz/waylines.wpml"));
  const std::unique_ptr<XmlDocument> xml = parseXml(fromTemplate ? templateKml : waylines, wayName);
  const CPLXMLNode* document = documentOf(*xml, wayName);
  const CPLXMLNode* config = child(document, "missionConfig");
  if (config == nullptr) throw Failure(wayName + " has no missionConfig");
  // Each Folder is a wayline the aircraft executes, flown one after the
  // other in the file's order, each id unique.
  std::vector<const CPLXMLNode*> folders = children(document, "Folder");
  if (folders.empty()) throw Failure(wayName + " has no wayline (Folder)");
  const bool several = folders.size() > 1;
  std::vector<std::pair<double, const CPLXMLNode*>> byId;
  for (std::size_t k = 0; k < folders.size(); ++k) {
    const std::string what = wayName + " Folder " + std::to_string(k + 1);
    const double id = numberOf(folders[k], fromTemplate ? "templateId" : "waylineId", what).value_or(static_cast<double>(k));
    for (const auto& [other, folder] : byId)
      if (other == id)
        throw Failure(what + " repeats " + (fromTemplate ? "templateId " : "waylineId ") + exactNumber(id));
    byId.emplace_back(id, folders[k]);
  }

  ReadAircraftFlight read;
  AircraftFlight& flight = read.flight;
  const std::string finish = textOf(config, "finishAction").value_or("goHome");
  flight.end = finish == "goHome" ? AircraftEndAction::ReturnHome
               : finish == "autoLand" ? AircraftEndAction::Land
                                      : AircraftEndAction::None;
  flight.takeoffClimb = numberOf(config, "takeOffSecurityHeight", wayName);
  read.returnHeight = numberOf(config, "globalRTHHeight", wayName);
  read.transitionalSpeed = numberOf(config, "globalTransitionalSpeed", wayName);
  const double transitional = read.transitionalSpeed.value_or(10.0);

  // The take-off: the template's reference point (WGS 84 latitude,
  // longitude, ellipsoidal height), else --home.
  std::optional<GeoPosition> fileTakeoff;
  if (!templateKml.empty()) {
    const std::string templateName = quoted(name + "/wpmz/template.kml");
    const std::unique_ptr<XmlDocument> templateXml = parseXml(templateKml, templateName);
    const CPLXMLNode* templateConfig = child(documentOf(*templateXml, templateName), "missionConfig");
    if (const std::optional<std::string> point = textOf(templateConfig, "takeOffRefPoint")) {
      const std::vector<std::string> parts = csvFields(*point);
      std::vector<double> values;
      for (const std::string& part : parts)
        if (const std::optional<double> value = number(part)) values.push_back(*value);
      if (values.size() != parts.size() || values.size() < 2)
        throw Failure(templateName + "'s takeOffRefPoint is not latitude,longitude[,height]: '" + *point + "'");
      GeoPosition takeoff{values[1], values[0], std::numeric_limits<double>::quiet_NaN()};
      if (values.size() >= 3) takeoff.altitude = aboveSeaLevel(settings, values[1], values[0], values[2]);
      fileTakeoff = takeoff;
    }
  }
  flight.takeoff = chooseHome(fileTakeoff, settings, name, "does not say where it takes off (no takeOffRefPoint)");
  if (!std::isfinite(flight.takeoff.altitude))
    flight.takeoff.altitude = groundAtHome(flight.takeoff, settings, name, "gives the take-off no height");

  for (std::size_t w = 0; w < byId.size(); ++w) {
    const CPLXMLNode* folder = byId[w].second;
    const std::string idText = exactNumber(byId[w].first);
    const std::string lineName = several ? wayName + " wayline " + idText : wayName;
    const std::size_t offset = flight.route.size();
    const double folderSpeed = numberOf(folder, "autoFlightSpeed", lineName).value_or(transitional);
    if (w == 0) flight.speed = folderSpeed;
    // The template's height modes, as the waylines' execute modes: above sea
    // level (EGM96) is placed as it is.
    std::string heightMode = fromTemplate ? textOf(child(folder, "waylineCoordinateSysParam"), "heightMode")
                                                .value_or("relativeToStartPoint")
                                          : textOf(folder, "executeHeightMode").value_or("relativeToStartPoint");
    if (fromTemplate && heightMode == "aboveGroundLevel") heightMode = "realTimeFollowSurface";
    if (heightMode != "relativeToStartPoint" && heightMode != "WGS84" && heightMode != "realTimeFollowSurface" &&
        !(fromTemplate && heightMode == "EGM96"))
      throw Failure(lineName + "'s height mode \"" + heightMode + "\" is none of relativeToStartPoint, WGS84, " +
                    (fromTemplate ? "EGM96, aboveGroundLevel" : "realTimeFollowSurface"));
    if (w == 0)
      flight.heightMode = heightMode == "WGS84" || heightMode == "EGM96" ? AircraftHeightMode::Absolute
                                                                         : AircraftHeightMode::RelativeToTakeoff;
    const std::optional<double> globalHeight = numberOf(folder, "globalHeight", lineName);

    // The waypoints by their index, which must run 0, 1, 2, ... without a gap.
    std::map<long long, const CPLXMLNode*> byIndex;
    const std::vector<const CPLXMLNode*> placemarks = children(folder, "Placemark");
    for (std::size_t k = 0; k < placemarks.size(); ++k) {
      const std::string what = lineName + " Placemark " + std::to_string(k + 1);
      const std::optional<double> index = numberOf(placemarks[k], "index", what);
      if (!index || !whole(*index, 65535.0)) throw Failure(what + " has no waypoint index from 0 to 65535");
      if (!byIndex.emplace(static_cast<long long>(*index), placemarks[k]).second)
        throw Failure(what + " repeats waypoint index " + std::to_string(static_cast<long long>(*index)));
    }
    if (byIndex.empty()) throw Failure(lineName + " has no waypoint");
    long long expected = 0;
    for (const auto& [index, placemark] : byIndex) {
      if (index != expected)
        throw Failure(lineName + " has no waypoint " + std::to_string(expected) + " (its indices jump from " +
                      std::to_string(expected - 1) + " to " + std::to_string(index) + ")");
      ++expected;
      const std::string what = lineName + " waypoint " + std::to_string(index);
      const std::optional<std::string> coordinates = textOf(child(placemark, "Point"), "coordinates");
      if (!coordinates) throw Failure(what + " has no Point coordinates");
      const std::vector<std::string> parts = csvFields(*coordinates);
      const std::optional<double> longitude = parts.size() >= 2 ? number(parts[0]) : std::nullopt;
      const std::optional<double> latitude = parts.size() >= 2 ? number(parts[1]) : std::nullopt;
      if (!longitude || !latitude || std::fabs(*longitude) > 180.0 || std::fabs(*latitude) > 90.0)
        throw Failure(what + "'s coordinates are not longitude,latitude: '" + *coordinates + "'");
      std::optional<double> height = numberOf(placemark, fromTemplate ? "height" : "executeHeight", what);
      if (fromTemplate && (!height || numberOf(placemark, "useGlobalHeight", what).value_or(0.0) == 1.0))
        height = globalHeight ? globalHeight : height;
      if (!height) throw Failure(what + " has no " + (fromTemplate ? "height" : "executeHeight"));
      GeoRoutePoint point;
      point.position.longitude = *longitude;
      point.position.latitude = *latitude;
      if (settings.groundAt) point.ground = settings.groundAt(*longitude, *latitude);
      if (heightMode == "EGM96") {
        point.position.altitude = *height;
      } else if (heightMode == "WGS84") {
        point.position.altitude = aboveSeaLevel(settings, *longitude, *latitude, *height);
      } else if (heightMode == "realTimeFollowSurface") {
        if (!std::isfinite(point.ground))
          throw UsageError(what + " flies " + std::to_string(*height) +
                           " m above the surface: give --dem for the ground under it");
        point.position.altitude = point.ground + *height;
      } else {
        point.position.altitude = flight.takeoff.altitude + *height;
      }
      flight.route.push_back(point);
      read.waypointSpeeds.push_back(numberOf(placemark, "waypointSpeed", what).value_or(folderSpeed));
      read.pointNames.push_back(several ? "wayline " + idText + " waypoint " + std::to_string(index)
                                        : "waypoint " + std::to_string(index));
    }
    const std::size_t count = flight.route.size() - offset;
    read.photoAt.resize(flight.route.size(), false);
    read.holdAt.resize(flight.route.size(), 0.0);
    // The next wayline's first waypoint is flown to at the transitional speed.
    if (w + 1 < byId.size()) read.waypointSpeeds.back() = transitional;

    // The action groups: distance triggering over a run of waypoints, or a
    // hold and a photo on reaching one; their indices the wayline's own.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    std::vector<double> runDistances;
    for (const auto& [index, placemark] : byIndex) {
      for (const CPLXMLNode* group : children(placemark, "actionGroup")) {
        const std::string what = lineName + " waypoint " + std::to_string(index) + "'s actionGroup";
        const double firstIndex =
            numberOf(group, "actionGroupStartIndex", what).value_or(static_cast<double>(index));
        const double lastIndex = numberOf(group, "actionGroupEndIndex", what).value_or(firstIndex);
        const double most = static_cast<double>(count - 1);
        if (!whole(firstIndex, most) || !whole(lastIndex, most) || lastIndex < firstIndex)
          throw Failure(what + " runs over waypoints " + exactNumber(firstIndex) + " to " + exactNumber(lastIndex) +
                        ", not all of which exist");
        const auto first = offset + static_cast<std::size_t>(firstIndex);
        const auto last = offset + static_cast<std::size_t>(lastIndex);
        const CPLXMLNode* trigger = child(group, "actionTrigger");
        const std::string type = textOf(trigger, "actionTriggerType").value_or("reachPoint");
        bool photo = false;
        double hover = 0.0;
        for (const CPLXMLNode* action : children(group, "action")) {
          const std::string function = textOf(action, "actionActuatorFunc").value_or("");
          if (function == "takePhoto") photo = true;
          if (function == "hover")
            hover += numberOf(child(action, "actionActuatorFuncParam"), "hoverTime", what).value_or(0.0);
        }
        if (type == "multipleDistance" || type == "multipleTiming") {
          if (!photo) continue;
          const std::optional<double> parameter = numberOf(trigger, "actionTriggerParam", what);
          if (!parameter || !(*parameter > 0.0)) throw Failure(what + " triggers photos with no distance or time");
          runs.emplace_back(first, last);
          runDistances.push_back(type == "multipleDistance" ? *parameter : *parameter * read.waypointSpeeds[first]);
          continue;
        }
        read.holdAt[first] += hover;
        if (photo) read.photoAt[first] = true;
      }
    }
    // Runs in flying order, each a run of action type 1 and the point closing it.
    std::vector<std::size_t> order(runs.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&runs](std::size_t a, std::size_t b) { return runs[a] < runs[b]; });
    for (std::size_t k : order) {
      for (std::size_t i = runs[k].first; i < runs[k].second; ++i) flight.route[i].actionType = 1;
      read.runTriggerDistances.push_back(runDistances[k]);
    }
  }
  if (several) flight.pointNames = read.pointNames;
  if (!read.runTriggerDistances.empty()) flight.triggerDistance = read.runTriggerDistances.front();
  return read;
}

ReadAircraftFlight readLitchiText(const std::string& text, const std::string& name,
                                  const MissionReadSettings& settings) {
  const std::vector<std::string> all = lines(text);
  if (all.empty() || !isLitchiHeader(all.front()))
    throw Failure(quoted(name) + " is no Litchi mission: its first line is not the header latitude,longitude,"
                  "altitude(m),...");
  const std::vector<std::string> header = csvFields(all.front());
  std::map<std::string, std::size_t> column;
  for (std::size_t k = 0; k < header.size(); ++k) column.emplace(lowered(header[k]), k);
  const auto find = [&column](const std::string& key) -> std::optional<std::size_t> {
    const auto found = column.find(key);
    if (found == column.end()) return std::nullopt;
    return found->second;
  };

  ReadAircraftFlight read;
  AircraftFlight& flight = read.flight;
  flight.end = settings.litchiEnd;
  if (!settings.home)
    throw UsageError(quoted(name) + " does not say where the aircraft takes off (a Litchi CSV never does): give "
                     "--home LON,LAT[,ALT]");
  flight.takeoff = chooseHome(std::nullopt, settings, name, "");
  if (!std::isfinite(flight.takeoff.altitude))
    flight.takeoff.altitude = groundAtHome(flight.takeoff, settings, name, "gives the take-off no height");
  bool aboveGround = false;
  for (std::size_t i = 1; i < all.size(); ++i) {
    if (blankLine(all[i])) continue;
    const std::size_t row = flight.route.size() + 1;
    const std::string what = quoted(name) + " line " + std::to_string(i + 1) + " (waypoint " + std::to_string(row) + ")";
    const std::vector<std::string> fields = csvFields(all[i]);
    const auto field = [&](const std::string& key, std::optional<double> fallback) -> std::optional<double> {
      const std::optional<std::size_t> at = find(key);
      if (!at || *at >= fields.size() || fields[*at].empty()) return fallback;
      const std::optional<double> value = number(fields[*at]);
      if (!value || !std::isfinite(*value))
        throw Failure(what + ": " + key + " is not a number: '" + fields[*at] + "'");
      return value;
    };
    const std::optional<double> latitude = field("latitude", std::nullopt);
    const std::optional<double> longitude = field("longitude", std::nullopt);
    std::optional<double> altitude = field("altitude(m)", std::nullopt);
    if (!altitude) altitude = field("altitude(ft)", std::nullopt).value_or(NAN) * 0.3048;
    if (!latitude || !longitude || !std::isfinite(*altitude))
      throw Failure(what + " has no latitude, longitude and altitude");
    if (std::fabs(*latitude) > 90.0 || std::fabs(*longitude) > 180.0)
      throw Failure(what + " lies outside latitude -90..90 or longitude -180..180");
    GeoRoutePoint point;
    point.position.latitude = *latitude;
    point.position.longitude = *longitude;
    if (settings.groundAt) point.ground = settings.groundAt(*longitude, *latitude);
    const double mode = field("altitudemode", settings.litchiAboveGround ? 1.0 : 0.0).value_or(0.0);
    if (mode == 1.0) {
      aboveGround = true;
      if (!std::isfinite(point.ground))
        throw UsageError(what + " flies above the ground (altitudemode 1): give --dem for the ground under it");
      point.position.altitude = point.ground + *altitude;
    } else {
      point.position.altitude = flight.takeoff.altitude + *altitude;
    }
    double speed = field("speed(m/s)", 0.0).value_or(0.0);
    if (!(speed > 0.0)) speed = 0.0;  // 0: the mission's own cruise speed, set in the app
    double hold = 0.0;
    bool photo = false;
    for (int a = 1; a <= litchi::kActions; ++a) {
      const double type = field("actiontype" + std::to_string(a), -1.0).value_or(-1.0);
      const double parameter = field("actionparam" + std::to_string(a), 0.0).value_or(0.0);
      if (type == litchi::kActionStayFor) hold += parameter / 1000.0;
      if (type == litchi::kActionTakePhoto) photo = true;
    }
    const double distance = field("photo_distinterval", -1.0).value_or(-1.0);
    const double interval = field("photo_timeinterval", -1.0).value_or(-1.0);
    double trigger = distance > 0.0 ? distance : 0.0;
    if (!(trigger > 0.0) && interval > 0.0) trigger = -interval;  // seconds, made metres once the speed is known
    point.actionType = trigger != 0.0 ? 1 : 0;
    flight.route.push_back(point);
    read.waypointSpeeds.push_back(speed);
    read.holdAt.push_back(hold);
    read.photoAt.push_back(photo);
    // A run's distance is the one its first waypoint sets.
    const bool startsRun = trigger != 0.0 && (flight.route.size() == 1 || flight.route[flight.route.size() - 2].actionType == 0);
    if (startsRun) read.runTriggerDistances.push_back(trigger);
  }
  if (flight.route.size() < 2)
    throw Failure(quoted(name) + " has " + std::to_string(flight.route.size()) +
                  " waypoints; a Litchi mission flies 2 or more");
  flight.heightMode = aboveGround ? AircraftHeightMode::AboveGround : AircraftHeightMode::RelativeToTakeoff;
  // Rows without a speed fly the mission's cruise speed: the first row's
  // that has one, else 10 m/s.
  double cruise = 0.0;
  for (double speed : read.waypointSpeeds)
    if (speed > 0.0) {
      cruise = speed;
      break;
    }
  if (!(cruise > 0.0)) cruise = 10.0;
  for (double& speed : read.waypointSpeeds)
    if (!(speed > 0.0)) speed = cruise;
  flight.speed = cruise;
  // A time interval becomes the distance flown in it at the run's speed.
  std::size_t run = 0;
  for (std::size_t i = 0; i < flight.route.size() && run < read.runTriggerDistances.size(); ++i) {
    const bool startsRun = flight.route[i].actionType == 1 && (i == 0 || flight.route[i - 1].actionType == 0);
    if (!startsRun) continue;
    if (read.runTriggerDistances[run] < 0.0) read.runTriggerDistances[run] *= -read.waypointSpeeds[i];
    ++run;
  }
  // The last waypoint closes a run but starts none.
  flight.route.back().actionType = 0;
  if (!read.runTriggerDistances.empty()) flight.triggerDistance = read.runTriggerDistances.front();
  return read;
}

ReadMission readMissionFile(const std::string& path, const MissionReadSettings& settings) {
  const std::string name = fileName(path);
  ReadMission read;
  read.format = missionFileFormat(path);
  switch (read.format) {
    case MissionFormat::Plan:
      read.mavlink = readPlanText(readWhole(path, name), name, settings);
      break;
    case MissionFormat::Waypoints:
      read.mavlink = readWaypointsText(readWhole(path, name), name, settings);
      break;
    case MissionFormat::WpmlKmz: {
      const std::string inside = "/vsizip/{" + path + "}/wpmz/";
      VSIStatBufL stat;
      if (VSIStatL(path.c_str(), &stat) != 0) throw Failure("cannot open " + quoted(name));
      std::string waylines, templateKml;
      if (VSIStatL((inside + "waylines.wpml").c_str(), &stat) == 0)
        waylines = readWhole(inside + "waylines.wpml", name + "/wpmz/waylines.wpml");
      if (VSIStatL((inside + "template.kml").c_str(), &stat) == 0)
        templateKml = readWhole(inside + "template.kml", name + "/wpmz/template.kml");
      if (waylines.empty() && templateKml.empty())
        throw Failure(quoted(name) + " has neither wpmz/waylines.wpml nor wpmz/template.kml: it is no WPML mission "
                      "KMZ");
      read.aircraft = readWpmlTexts(waylines, templateKml, name, settings);
      break;
    }
    case MissionFormat::LitchiCsv:
      read.aircraft = readLitchiText(readWhole(path, name), name, settings);
      break;
  }
  return read;
}

}  // namespace vorel::app
