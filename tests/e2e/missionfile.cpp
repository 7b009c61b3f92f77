#include "missionfile.h"

#include <limits>
#include <sstream>
#include <stdexcept>

#include "subprocess.h"

namespace vorel::e2e {
namespace {

double readNumber(std::istringstream& fields) {
  std::string text;
  if (!(fields >> text)) throw std::runtime_error("a mission line ends early");
  return text == "nan" ? std::numeric_limits<double>::quiet_NaN() : std::stod(text);
}

Outcome runReader(const std::string& path) {
  return run(VOREL_PYTHON, {VOREL_MISSION_READER, VOREL_PLAN_SCHEMA, path});
}

}  // namespace

MissionFile readMissionFile(const std::string& path) {
  const Outcome outcome = runReader(path);
  if (outcome.status != 0) throw std::runtime_error("read_mission.py " + path + ": " + outcome.err);
  std::istringstream lines(outcome.out);
  std::string line;
  std::getline(lines, line);
  std::istringstream homeFields(line);
  std::string word;
  homeFields >> word;
  if (word != "home") throw std::runtime_error("no home line: " + line);
  MissionFile file;
  for (int i = 0; i < 3; ++i) file.home.push_back(readNumber(homeFields));
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    if (line.rfind("plan ", 0) == 0) {
      fields >> word >> file.firmwareType >> file.vehicleType >> file.altitudeMode;
      continue;
    }
    MissionFileItem item;
    if (!(fields >> item.id >> item.command >> item.frame >> item.autoContinue))
      throw std::runtime_error("not a mission line: " + line);
    for (int i = 0; i < 7; ++i) item.params.push_back(readNumber(fields));
    file.items.push_back(item);
  }
  return file;
}

std::vector<std::string> mavlinkNames(const std::string& path) {
  const Outcome outcome = run(VOREL_NODE, {VOREL_MAVLINK_NAMES, path});
  if (outcome.status != 0) throw std::runtime_error("names.js " + path + ": " + outcome.err);
  std::vector<std::string> names;
  std::istringstream lines(outcome.out);
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  return names;
}

ReaderOutcome checkMissionFile(const std::string& path, const std::vector<std::string>& arguments,
                               std::string* summary) {
  std::vector<std::string> all = {VOREL_MISSION_CHECKER, VOREL_PLAN_SCHEMA, path};
  all.insert(all.end(), arguments.begin(), arguments.end());
  const Outcome outcome = run(VOREL_PYTHON, all);
  if (summary != nullptr) *summary = outcome.out;
  return ReaderOutcome{outcome.status, outcome.err};
}

ReaderOutcome runMissionReader(const std::string& path) {
  const Outcome outcome = runReader(path);
  return ReaderOutcome{outcome.status, outcome.err};
}

SurveyOutcome readSurveys(const std::string& path, const std::string& plain) {
  std::vector<std::string> arguments = {VOREL_SURVEY_READER, VOREL_PLAN_SCHEMA, path};
  if (!plain.empty()) arguments.push_back(plain);
  const Outcome outcome = run(VOREL_PYTHON, arguments);
  return SurveyOutcome{outcome.status, outcome.out, outcome.err};
}

std::vector<std::vector<std::string>> readAircraftMission(const std::string& kind, const std::string& path) {
  const Outcome outcome = run(VOREL_PYTHON, {VOREL_AIRCRAFT_MISSION_READER, kind, path});
  if (outcome.status != 0) throw std::runtime_error("read_aircraft_mission.py " + path + ": " + outcome.err);
  std::vector<std::vector<std::string>> lines;
  std::istringstream stream(outcome.out);
  for (std::string line; std::getline(stream, line);) {
    std::istringstream words(line);
    lines.emplace_back();
    for (std::string word; words >> word;) lines.back().push_back(word);
  }
  return lines;
}

}  // namespace vorel::e2e
