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

void appendPlanItem(std::string& text, const MissionItem& item, int doJumpId, bool last) {
  text += "            {\n";
  text += "                \"autoContinue\": " + std::string(item.autoContinue ? "true" : "false") + ",\n";
  text += "                \"command\": " + std::to_string(item.command) + ",\n";
  text += "                \"doJumpId\": " + std::to_string(doJumpId) + ",\n";
  text += "                \"frame\": " + std::to_string(item.frame) + ",\n";
  text += "                \"params\": [";
  for (std::size_t i = 0; i < item.params.size(); ++i)
    text += (i == 0 ? "" : ", ") + jsonNumber(item.params[i]);
  text += "],\n";
  text += "                \"type\": \"SimpleItem\"\n";
  text += last ? "            }\n" : "            },\n";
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

std::string planText(const Mission& mission) {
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
  for (std::size_t i = 0; i < mission.items.size(); ++i)
    appendPlanItem(text, mission.items[i], static_cast<int>(i) + 1, i + 1 == mission.items.size());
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
