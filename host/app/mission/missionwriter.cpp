#include "mission/missionwriter.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "asciicase.h"

namespace vorel::app {
namespace {

// The shortest text that reads back to `value`, without an exponent.
std::string number(double value) {
  if (value == 0.0) return "0";  // and not "-0"
  std::array<char, 400> buffer{};
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (error != std::errc()) throw std::runtime_error("cannot write the number " + std::to_string(value));
  return std::string(buffer.data(), end);
}

std::string jsonNumber(double value) { return std::isnan(value) ? "null" : number(value); }

// Mission item fields: an unset parameter is "nan", as pymavlink's WPL
// writer puts it and its reader (Python's float()) and QGroundControl's
// (QString::toDouble) read it back: 0 would be a value (yaw 0 faces north).
std::string textNumber(double value) { return std::isnan(value) ? "nan" : number(value); }

int firmwareType(Firmware firmware) {
  switch (firmware) {
    case Firmware::Px4:
      return mavlink::kAutopilotPx4;
    case Firmware::ArduPilot:
      return mavlink::kAutopilotArduPilot;
    case Firmware::Generic:
      break;
  }
  return mavlink::kAutopilotGeneric;
}

int vehicleType(Vehicle vehicle) {
  switch (vehicle) {
    case Vehicle::Copter:
      return mavlink::kTypeQuadrotor;
    case Vehicle::Plane:
      return mavlink::kTypeFixedWing;
    case Vehicle::Vtol:
      return mavlink::kTypeVtolQuadrotor;
    case Vehicle::Generic:
      break;
  }
  return mavlink::kTypeGeneric;
}

// The plan's "globalPlanAltitudeMode": the ground station's altitude modes
// Relative (1), Absolute (2) and TerrainFrame (4).
int globalPlanAltitudeMode(MissionFrame frame) {
  switch (frame) {
    case MissionFrame::Home:
      return 1;
    case MissionFrame::AboveSeaLevel:
      return 2;
    case MissionFrame::Terrain:
      return 4;
  }
  return 1;
}

void appendPlanItem(std::string& text, const MissionItem& item, int doJumpId, bool last,
                    const std::string& indent = "            ") {
  text += indent + "{\n";
  text += indent + "    \"autoContinue\": " + std::string(item.autoContinue ? "true" : "false") + ",\n";
  text += indent + "    \"command\": " + std::to_string(item.command) + ",\n";
  text += indent + "    \"doJumpId\": " + std::to_string(doJumpId) + ",\n";
  text += indent + "    \"frame\": " + std::to_string(item.frame) + ",\n";
  text += indent + "    \"params\": [";
  for (std::size_t i = 0; i < item.params.size(); ++i)
    text += (i == 0 ? "" : ", ") + jsonNumber(item.params[i]);
  text += "],\n";
  text += indent + "    \"type\": \"SimpleItem\"\n";
  text += indent + (last ? "}\n" : "},\n");
}

std::string jsonBool(bool value) { return value ? "true" : "false"; }

std::string coordinateArray(const std::vector<std::array<double, 2>>& points, const std::string& indent) {
  std::string text = "[";
  for (std::size_t i = 0; i < points.size(); ++i)
    text += std::string(i == 0 ? "\n" : ",\n") + indent + "    [" + jsonNumber(points[i][0]) + ", " +
            jsonNumber(points[i][1]) + "]";
  return text + "\n" + indent + "]";
}

// The ground station's survey item (its complex item "survey", version 5;
// the transect block version 2 and the camera calculator version 2, as its
// current sources save them), holding the items it flies.
void appendSurveyItem(std::string& text, const Mission& mission, const PlanSurvey& survey, bool last) {
  const std::string in = "            ";
  const std::string block = in + "    ";
  const std::string inner = block + "    ";
  text += in + "{\n";
  text += block + "\"TransectStyleComplexItem\": {\n";
  text += inner + "\"CameraCalc\": {\n";
  const std::string calc = inner + "    ";
  text += calc + "\"AdjustedFootprintFrontal\": " + jsonNumber(survey.triggerDistance) + ",\n";
  text += calc + "\"AdjustedFootprintSide\": " + jsonNumber(survey.lineSpacing) + ",\n";
  if (survey.camera) {
    const SurveyCamera& camera = *survey.camera;
    text += calc + "\"CameraName\": \"Custom Camera\",\n";
    text += calc + "\"DistanceMode\": " + std::to_string(survey.distanceMode) + ",\n";
    text += calc + "\"DistanceToSurface\": " + jsonNumber(survey.distanceToSurface) + ",\n";
    text += calc + "\"FixedOrientation\": false,\n";
    text += calc + "\"FocalLength\": " + jsonNumber(camera.focalLength) + ",\n";
    text += calc + "\"FrontalOverlap\": " + jsonNumber(camera.frontOverlap) + ",\n";
    text += calc + "\"ImageDensity\": " + jsonNumber(camera.groundSampleDistance) + ",\n";
    text += calc + "\"ImageHeight\": " + jsonNumber(camera.imageHeight) + ",\n";
    text += calc + "\"ImageWidth\": " + jsonNumber(camera.imageWidth) + ",\n";
    text += calc + "\"Landscape\": " + jsonBool(camera.landscape) + ",\n";
    text += calc + "\"MinTriggerInterval\": 0,\n";
    text += calc + "\"SensorHeight\": " + jsonNumber(camera.sensorHeight) + ",\n";
    text += calc + "\"SensorWidth\": " + jsonNumber(camera.sensorWidth) + ",\n";
    text += calc + "\"SideOverlap\": " + jsonNumber(camera.sideOverlap) + ",\n";
    text += calc + "\"ValueSetIsDistance\": true,\n";
  } else {
    // The ground station's canonical name of a camera known by its
    // footprints alone, one letter written as a JSON escape.
    text += calc + "\"CameraName\": \"Manual (no camera spe\\u0063s)\",\n";
    text += calc + "\"DistanceMode\": " + std::to_string(survey.distanceMode) + ",\n";
    text += calc + "\"DistanceToSurface\": " + jsonNumber(survey.distanceToSurface) + ",\n";
  }
  text += calc + "\"version\": 2\n";
  text += inner + "},\n";
  text += inner + "\"CameraShots\": " + std::to_string(survey.cameraShots) + ",\n";
  text += inner + "\"CameraTriggerInTurnAround\": " + jsonBool(survey.cameraTriggerInTurnAround) + ",\n";
  text += inner + "\"HoverAndCapture\": " + jsonBool(survey.hoverAndCapture) + ",\n";
  text += inner + "\"Items\": [\n";
  for (std::size_t i = survey.firstItem; i < survey.endItem; ++i)
    appendPlanItem(text, mission.items[i], static_cast<int>(i) + 1, i + 1 == survey.endItem, inner + "    ");
  text += inner + "],\n";
  text += inner + "\"Refly90Degrees\": " + jsonBool(survey.refly90Degrees) + ",\n";
  if (survey.terrain) {
    text += inner + "\"TerrainAdjustMaxClimbRate\": " + jsonNumber(survey.terrain->maxClimbRate) + ",\n";
    text += inner + "\"TerrainAdjustMaxDescentRate\": " + jsonNumber(survey.terrain->maxDescentRate) + ",\n";
    text += inner + "\"TerrainAdjustTolerance\": " + jsonNumber(survey.terrain->tolerance) + ",\n";
    text += inner + "\"TerrainFlightSpeed\": " + jsonNumber(survey.terrain->flightSpeed) + ",\n";
  }
  text += inner + "\"TurnAroundDistance\": " + jsonNumber(survey.turnAroundDistance) + ",\n";
  text += inner + "\"VisualTransectPoints\": " + coordinateArray(survey.transectPoints, inner) + ",\n";
  text += inner + "\"version\": 2\n";
  text += block + "},\n";
  text += block + "\"angle\": " + jsonNumber(survey.angle) + ",\n";
  text += block + "\"complexItemType\": \"survey\",\n";
  text += block + "\"entryLocation\": " + std::to_string(survey.entryLocation) + ",\n";
  text += block + "\"flyAlternateTransects\": " + jsonBool(survey.flyAlternateTransects) + ",\n";
  text += block + "\"polygon\": " + coordinateArray(survey.polygon, block) + ",\n";
  text += block + "\"splitConcavePolygons\": " + jsonBool(survey.splitConcavePolygons) + ",\n";
  text += block + "\"type\": \"ComplexItem\",\n";
  text += block + "\"version\": 5\n";
  text += in + (last ? "}\n" : "},\n");
}

void appendWaypointsLine(std::string& text, int index, bool current, const MissionItem& item) {
  text += std::to_string(index) + '\t' + (current ? "1" : "0") + '\t' + std::to_string(item.frame) +
          '\t' + std::to_string(item.command);
  for (double param : item.params) text += '\t' + textNumber(param);
  text += '\t' + std::string(item.autoContinue ? "1" : "0") + '\n';
}

}  // namespace

std::optional<MissionFormat> missionFormatFor(const std::string& path) {
  const std::string extension = lowerExtension(path);
  if (extension == ".plan") return MissionFormat::Plan;
  if (extension == ".waypoints") return MissionFormat::Waypoints;
  if (extension == ".kmz") return MissionFormat::WpmlKmz;
  return std::nullopt;
}

std::string planText(const Mission& mission, const std::vector<PlanSurvey>& surveys) {
  std::string text;
  text += "{\n";
  text += "    \"fileType\": \"Plan\",\n";
  text += "    \"geoFence\": {\n        \"circles\": [],\n        \"polygons\": [],\n        \"version\": 2\n    },\n";
  text += "    \"groundStation\": \"vorel-host\",\n";
  text += "    \"mission\": {\n";
  text += "        \"cruiseSpeed\": " + jsonNumber(mission.cruiseSpeed) + ",\n";
  text += "        \"firmwareType\": " + std::to_string(firmwareType(mission.firmware)) + ",\n";
  text += "        \"globalPlanAltitudeMode\": " + std::to_string(globalPlanAltitudeMode(mission.frame)) + ",\n";
  text += "        \"hoverSpeed\": " + jsonNumber(mission.hoverSpeed) + ",\n";
  text += "        \"items\": [\n";
  std::size_t next = 0;  // the next survey
  for (std::size_t i = 0; i < mission.items.size();) {
    while (next < surveys.size() && surveys[next].firstItem < i) ++next;  // overlapping: written plain
    if (next < surveys.size() && surveys[next].firstItem == i && surveys[next].endItem > i &&
        surveys[next].endItem <= mission.items.size()) {
      i = surveys[next].endItem;
      appendSurveyItem(text, mission, surveys[next++], i == mission.items.size());
      continue;
    }
    appendPlanItem(text, mission.items[i], static_cast<int>(i) + 1, i + 1 == mission.items.size());
    ++i;
  }
  text += "        ],\n";
  text += "        \"plannedHomePosition\": [" + jsonNumber(mission.home.latitude) + ", " +
          jsonNumber(mission.home.longitude) + ", " + jsonNumber(mission.home.altitude) + "],\n";
  text += "        \"vehicleType\": " + std::to_string(vehicleType(mission.vehicle)) + ",\n";
  text += "        \"version\": 2\n";
  text += "    },\n";
  text += "    \"rallyPoints\": {\n        \"points\": [],\n        \"version\": 2\n    },\n";
  text += "    \"version\": 1\n";
  text += "}\n";
  return text;
}

std::string waypointsText(const Mission& mission) {
  std::string text = "QGC WPL 110\n";
  const MissionItem home{mavlink::kNavWaypoint, mavlink::kFrameGlobal,
                         {0.0, 0.0, 0.0, 0.0, mission.home.latitude, mission.home.longitude,
                          mission.home.altitude}};
  appendWaypointsLine(text, 0, true, home);
  for (std::size_t i = 0; i < mission.items.size(); ++i)
    appendWaypointsLine(text, static_cast<int>(i) + 1, false, mission.items[i]);
  return text;
}

std::string missionText(const Mission& mission, MissionFormat format) {
  if (format != MissionFormat::Plan && format != MissionFormat::Waypoints)
    throw std::invalid_argument("a KMZ or Litchi mission is not written from MAVLink items");
  return format == MissionFormat::Plan ? planText(mission) : waypointsText(mission);
}

void writeTextFile(const std::string& path, const std::string& text) {
  const std::string name = std::filesystem::path(path).filename().string();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot create '" + name + "': " + std::strerror(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int writeError = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed)
    throw std::runtime_error("cannot write '" + name + "': " + std::strerror(written ? errno : writeError));
}

}  // namespace vorel::app
