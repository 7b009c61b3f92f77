// vorel-host planning a layer as one series: the joined route as written and
// printed, the order and its transit, the same bytes for one thread and
// many, failing targets, Ctrl-C, and the command lines it refuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <algorithm>
#include <regex>
#include <set>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "hostrun.h"
#include "missionfile.h"
#include "routefile.h"
#include "subprocess.h"

extern char** environ;

namespace vorel::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const std::string kPlotsLayer = kExamples + "/plots.geojson";

std::string readWhole(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// The "target" attribute of every point in the file, in order.
std::vector<long long> writtenTargets(const std::string& path) {
  GDALAllRegister();
  GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
  if (dataset == nullptr) throw std::runtime_error("cannot open " + path);
  OGRLayer* layer = dataset->GetLayerByName("points");
  if (layer == nullptr) layer = dataset->GetLayer(0);
  const int field = layer->GetLayerDefn()->GetFieldIndex("target");
  if (field < 0) throw std::runtime_error(path + " has no target field");
  std::vector<long long> targets;
  for (const OGRFeatureUniquePtr& feature : *layer) targets.push_back(feature->GetFieldAsInteger64(field));
  return targets;
}

// The last column of the printed table.
std::vector<long long> printedTargets(const std::string& table) {
  std::vector<long long> targets;
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && !line.empty())  // the flight summary follows a blank line
    targets.push_back(std::stoll(line.substr(line.find_last_of(' ') + 1)));
  return targets;
}

// The transit figures of the summary line, in the order printed.
std::vector<double> summaryTransits(const std::string& err) {
  std::vector<double> figures;
  const std::regex figure("([0-9]+\\.[0-9]) m");
  for (auto it = std::sregex_iterator(err.begin(), err.end(), figure); it != std::sregex_iterator(); ++it)
    figures.push_back(std::stod((*it)[1]));
  return figures;
}

// Transit measured on the written route: from each target's last point to
// the next target's first.
double transitOf(const std::vector<RoutePoint>& points, const std::vector<long long>& targets) {
  double length = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i)
    if (targets[i] != targets[i - 1])
      length += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  return length;
}

// The targets in the order they are flown, each once, in one stretch.
std::vector<long long> seriesOrder(const std::vector<long long>& targets) {
  std::vector<long long> order;
  for (std::size_t i = 0; i < targets.size(); ++i)
    if (i == 0 || targets[i] != targets[i - 1]) order.push_back(targets[i]);
  return order;
}

TEST(Series, FliesEveryPlotOnceWithTransitBetweenThemAndWithinEachPlot) {
  TemporaryFolder folder;
  const Outcome outcome = runHost({"plan", kPlotsLayer, "--features", "all", "--param", "lineSpacing=20",
                                   "--out", folder / "series.gpkg", "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<RoutePoint> points = readPoints(folder / "series.gpkg");
  const std::vector<long long> targets = writtenTargets(folder / "series.gpkg");
  ASSERT_EQ(points.size(), targets.size());
  EXPECT_EQ(seriesOrder(targets), (std::vector<long long>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(printedTargets(outcome.out), targets);

  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].index, static_cast<int>(i));
    if (i + 1 == points.size() || targets[i + 1] != targets[i]) {
      EXPECT_EQ(points[i].actionType, 0) << "the leg after point " << i << " leaves its target";
    }
    // Every point lies on its own plot or within its runs' bands of it (0.6
    // of the spacing; GEOS decides, a metre of slack).
    const OGRGeometryUniquePtr plot = readGeometry(kPlotsLayer, static_cast<int>(targets[i]));
    OGRPoint planar(points[i].x, points[i].y);
    const OGRGeometryUniquePtr grown(plot->Buffer(0.6 * 20 + 1.0));
    EXPECT_TRUE(planar.Within(grown.get())) << "point " << i << " is off plot " << targets[i];
  }
  const std::vector<double> figures = summaryTransits(outcome.err);
  ASSERT_EQ(figures.size(), 1u) << outcome.err;
  EXPECT_NEAR(figures[0], transitOf(points, targets), 0.05);
  EXPECT_THAT(outcome.err, HasSubstr("series: 8 targets planned, " + std::to_string(points.size()) + " points"));
}

// "maxPoints" bounds the whole series, not each target: the eight plots
// need more than 100 points, each far fewer.
TEST(Series, MaxPointsBoundsTheWholeSeries) {
  TemporaryFolder folder;
  const Outcome unbounded =
      runHost({"plan", kPlotsLayer, "--features", "all", "--param", "lineSpacing=20", "--quiet"});
  ASSERT_EQ(unbounded.status, 0) << unbounded.err;
  const std::string planned = "series: 8 targets planned, ";
  const std::size_t at = unbounded.err.find(planned);
  ASSERT_NE(at, std::string::npos) << unbounded.err;
  const int needed = std::stoi(unbounded.err.substr(at + planned.size()));
  ASSERT_GT(needed, 100);
  for (const bool skipInvalid : {false, true}) {
    std::vector<std::string> arguments{"plan", kPlotsLayer, "--features", "all", "--param", "lineSpacing=20",
                                       "--param", "maxPoints=100", "--out", folder / "series.gpkg", "--quiet"};
    if (skipInvalid) arguments.push_back("--skip-invalid");
    const Outcome refused = runHost(arguments);
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_THAT(refused.err, HasSubstr("the series needs more than 100 route points (\"maxPoints\" bounds the whole "
                                       "series)"));
    EXPECT_FALSE(std::filesystem::exists(folder / "series.gpkg"));
  }
  EXPECT_EQ(runHost({"plan", kPlotsLayer, "--features", "all", "--param", "lineSpacing=20", "--param",
                     "maxPoints=" + std::to_string(needed), "--quiet"})
                .status,
            0);
}

TEST(Series, NearestOrderCutsTheTransitTheFileOrderFlies) {
  TemporaryFolder folder;
  const Outcome inFileOrder = runHost({"plan", kPlotsLayer, "--features", "all", "--param", "lineSpacing=20",
                                       "--out", folder / "file.geojson", "--quiet"});
  const Outcome nearest = runHost({"plan", kPlotsLayer, "--features", "all", "--order", "nearest", "--param",
                                   "lineSpacing=20", "--out", folder / "nearest.geojson", "--quiet"});
  ASSERT_EQ(inFileOrder.status, 0) << inFileOrder.err;
  ASSERT_EQ(nearest.status, 0) << nearest.err;

  const std::vector<long long> fileTargets = writtenTargets(folder / "file.geojson");
  const std::vector<long long> nearestTargets = writtenTargets(folder / "nearest.geojson");
  const double fileTransit = transitOf(readPoints(folder / "file.geojson"), fileTargets);
  const double nearestTransit = transitOf(readPoints(folder / "nearest.geojson"), nearestTargets);
  std::vector<long long> flown = seriesOrder(nearestTargets);
  EXPECT_EQ(flown.front(), 0);
  EXPECT_EQ(std::set<long long>(flown.begin(), flown.end()).size(), 8u);
  EXPECT_LT(nearestTransit, 0.7 * fileTransit);

  // "transit A m in nearest order, B m in file order": B is what the file
  // order really flies.
  const std::vector<double> figures = summaryTransits(nearest.err);
  ASSERT_EQ(figures.size(), 2u) << nearest.err;
  EXPECT_NEAR(figures[0], nearestTransit, 0.05);
  EXPECT_NEAR(figures[1], fileTransit, 0.05);
}

TEST(Series, OneThreadAndManyWriteTheSameBytes) {
  TemporaryFolder folder;
  std::vector<std::string> tables;
  for (const char* jobs : {"1", "3", "8"}) {
    const std::string name = std::string("jobs") + jobs + ".geojson";
    const Outcome outcome = runHost({"plan", kPlotsLayer, "--features", "0-7", "--order", "nearest", "--param",
                                     "lineSpacing=12", "--jobs", jobs, "--out", folder / name, "--quiet"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    tables.push_back(outcome.out + outcome.err);
  }
  EXPECT_EQ(tables[1], tables[0]);
  EXPECT_EQ(tables[2], tables[0]);
  for (const char* file : {".geojson", "_route.geojson"}) {
    const std::string one = readWhole(folder / (std::string("jobs1") + file));
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(readWhole(folder / (std::string("jobs3") + file)), one) << file;
    EXPECT_EQ(readWhole(folder / (std::string("jobs8") + file)), one) << file;
  }
}

TEST(Series, OneMissionForTheSeriesReturnsToLaunchAfterTheLastTargetOnly) {
  TemporaryFolder folder;
  const Outcome outcome = runHost({"plan", kPlotsLayer, "--features", "all", "--param", "lineSpacing=20",
                                   "--param", "height=60", "--out", folder / "series.waypoints", "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  std::istringstream lines(readWhole(folder / "series.waypoints"));
  std::string line;
  std::vector<int> commands;
  std::getline(lines, line);  // QGC WPL 110
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int index = 0, current = 0, frame = 0, command = 0;
    fields >> index >> current >> frame >> command;
    commands.push_back(command);
  }
  // Home, takeoff, speed, every route point of the eight plots, then one
  // return to launch.
  ASSERT_EQ(commands.size(), printedTargets(outcome.out).size() + 4);
  EXPECT_EQ(commands[1], 22);
  EXPECT_EQ(commands[2], 178);
  EXPECT_EQ(commands.back(), 20);
  EXPECT_EQ(checkMissionFile(folder / "series.waypoints", {"--trigger", "no"}).status, 0);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 20), 1);
}

TEST(Series, ASeriesOfOneTargetPrintsWhatPlanningItAlonePrints) {
  const std::string field = kExamples + "/field.geojson";
  const std::vector<std::string> common{"--dem", kExamples + "/field_dem.asc", "--param", "lineSpacing=20",
                                        "--quiet"};
  std::vector<std::string> alone{"plan", field, "--last"};
  std::vector<std::string> series{"plan", field, "--features", "all", "--jobs", "3"};
  alone.insert(alone.end(), common.begin(), common.end());
  series.insert(series.end(), common.begin(), common.end());
  const Outcome one = runHost(alone);
  const Outcome many = runHost(series);
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_THAT(one.out, HasSubstr("ground"));
  EXPECT_EQ(many.out, one.out);
}

TEST(Series, ASelectionPlansThoseFeaturesInLayerOrder) {
  const Outcome outcome = runHost({"plan", kPlotsLayer, "--features", "6,1-2", "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(seriesOrder(printedTargets(outcome.out)), (std::vector<long long>{1, 2, 6}));
}

TEST(Series, CountsTargetsOnATerminal) {
  RunOptions options;
  options.errorIsTerminal = true;
  const Outcome outcome = runHost({"plan", kPlotsLayer, "--features", "all", "--jobs", "2"}, options);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr("1/8 targets"));
  EXPECT_THAT(outcome.err, HasSubstr("8/8 targets"));
}

// A layer of four plots in UTM zone 32: a good one, one whose boundary
// crosses itself, a good one and one without height.
std::string writeFaultyLayer(const TemporaryFolder& folder) {
  const std::string path = folder / "faulty.geojson";
  std::ofstream(path) << R"({"type": "FeatureCollection", "crs": {"type": "name", "properties": {"name": "urn:ogc:def:crs:EPSG::32632"}}, "features": [
{"type": "Feature", "properties": {}, "geometry": {"type": "Polygon", "coordinates": [[[500000,5300000,50],[500100,5300000,50],[500100,5300080,50],[500000,5300080,50],[500000,5300000,50]]]}},
{"type": "Feature", "properties": {}, "geometry": {"type": "Polygon", "coordinates": [[[500300,5300000,50],[500400,5300080,50],[500400,5300000,50],[500300,5300040,50],[500300,5300000,50]]]}},
{"type": "Feature", "properties": {}, "geometry": {"type": "Polygon", "coordinates": [[[500600,5300000,50],[500700,5300000,50],[500700,5300080,50],[500600,5300080,50],[500600,5300000,50]]]}},
{"type": "Feature", "properties": {}, "geometry": {"type": "Polygon", "coordinates": [[[500900,5300000],[501000,5300000],[501000,5300080],[500900,5300000]]]}}
]})";
  return path;
}

TEST(Series, AFailingTargetFailsTheCommandWithItsIndexAndWritesNothing) {
  TemporaryFolder input;
  const std::string layer = writeFaultyLayer(input);
  for (const char* jobs : {"1", "4"}) {
    TemporaryFolder output;
    const Outcome outcome = runHost({"plan", layer, "--features", "all", "--jobs", jobs, "--out",
                                     output / "route.gpkg", "--picture", output / "route.png"});
    // A feature without ground is refused before any planning.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, StartsWith("vorel-host: feature 3 of layer 'faulty' of '" + layer +
                                        "': feature 3 has no heights (2-D): give its ground with --ground METRES"));
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_THAT(outcome.out, IsEmpty());
    EXPECT_THAT(output.entries(), IsEmpty());
  }
}

TEST(Series, SkipInvalidLeavesFailingTargetsOutWithAWarningEach) {
  TemporaryFolder folder;
  const std::string layer = writeFaultyLayer(folder);
  const Outcome outcome = runHost({"plan", layer, "--features", "all", "--skip-invalid", "--out",
                                   folder / "route.geojson", "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr("vorel-host: warning: feature 1 left out: cannot plan the target: "
                                     "Block: the target polygon is not valid"));
  EXPECT_THAT(outcome.err, HasSubstr("vorel-host: warning: feature 3 left out: feature 3 has no heights (2-D): give "
                                     "its ground with --ground METRES"));
  EXPECT_THAT(outcome.err, HasSubstr("series: 2 targets planned, 2 left out"));
  EXPECT_EQ(seriesOrder(writtenTargets(folder / "route.geojson")), (std::vector<long long>{0, 2}));
}

TEST(Series, RefusesCommandLinesThatMixOneTargetAndASeries) {
  struct Refused {
    std::vector<std::string> arguments;
    int status;
    const char* message;
  };
  const std::vector<Refused> cases{
      {{"--features", "all", "--feature", "2"}, 2, "--feature picks one target, --features a series"},
      {{"--features", "all", "--last"}, 2, "--last is for one target"},
      {{"--order", "nearest"}, 2, "apply to a series: add --features"},
      {{"--jobs", "4"}, 2, "apply to a series: add --features"},
      {{"--skip-invalid"}, 2, "apply to a series: add --features"},
      {{"--features", "all", "--jobs", "0"}, 2, "--jobs needs a number of threads"},
      {{"--features", "all", "--order", "shortest"}, 2, "--order is \"file\" or \"nearest\""},
      {{"--features", "4-2"}, 2, "runs backwards; write it 2-4"},
      {{"--features", "1;2"}, 2, "--features needs \"all\" or indices"},
      {{"--features", "3,8-12"}, 2, "has 8 features; --features 12 is out of range"},
  };
  for (const Refused& c : cases) {
    std::vector<std::string> arguments{"plan", kPlotsLayer};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Outcome outcome = runHost(arguments);
    EXPECT_EQ(outcome.status, c.status) << c.message;
    EXPECT_THAT(outcome.err, HasSubstr(c.message));
    EXPECT_THAT(outcome.out, IsEmpty());
  }
  const Outcome wkt = runHost({"plan", "POLYGON Z ((0 0 1, 9 0 1, 9 9 1, 0 0 1))", "--features", "all"});
  EXPECT_EQ(wkt.status, 2);
  EXPECT_THAT(wkt.err, HasSubstr("--features picks from a vector file, not from WKT text"));
}

// A layer read in a fraction of a second that takes over ten seconds to plan
// on two threads with transects two metres apart.
std::string writeLargeLayer(const TemporaryFolder& folder) {
  const std::string path = folder / "large.geojson";
  std::ofstream stream(path);
  stream.precision(12);
  stream << R"({"type": "FeatureCollection", "crs": {"type": "name", "properties": {"name": "urn:ogc:def:crs:EPSG::32632"}}, "features": [)";
  for (int i = 0; i < 1000; ++i) {
    const double x = 500000.0 + 2000.0 * (i % 20);
    const double y = 5300000.0 + 2000.0 * (i / 20);
    stream << (i == 0 ? "" : ",") << R"({"type": "Feature", "properties": {}, "geometry": {"type": "Polygon", "coordinates": [[)";
    for (int k = 0; k <= 60; ++k) {
      const double angle = 2.0 * M_PI * (k % 60) / 60.0;
      stream << (k == 0 ? "" : ",") << "[" << x + 600.0 * std::cos(angle) << "," << y + 400.0 * std::sin(angle) << ",80]";
    }
    stream << "]]}}";
  }
  stream << "]}";
  return path;
}

TEST(Series, CtrlCStopsEveryThreadAndWritesNothing) {
  TemporaryFolder input;
  TemporaryFolder output;
  const std::string layer = writeLargeLayer(input);
  std::vector<std::string> arguments{kHost, "plan", layer, "--features", "all", "--jobs", "2", "--param",
                                     "lineSpacing=1", "--quiet", "--out", output / "route.gpkg"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string errPath = input / "err.txt";
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, kHost.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Well into planning: the layer is read and the threads are at work.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(child, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();

  // Ended by the signal, as any Ctrl-C ends vorel-host, once the threads
  // have stopped.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exited with status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_EQ(readWhole(errPath), "");
  EXPECT_THAT(output.entries(), IsEmpty());
  // Planning the whole layer takes about 25 s in a debug build on an idle
  // machine; the bound leaves room for a loaded one (sanitizers, parallel
  // builds) without letting a run that ignores the signal pass.
  EXPECT_LT(seconds, 8.0) << "the threads took long to stop";
}

}  // namespace
}  // namespace vorel::e2e
