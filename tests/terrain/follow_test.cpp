// The follow operations and the drivers over DEMs the tests write: heights
// and clearances measured against GDAL's own reading of the raster.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "block/block.h"
#include "dems.h"
#include "mdx/property.h"
#include "msn/driver.h"
#include "msn/geometry.h"
#include "msn/mission.h"
#include "msn/planner.h"
#include "msn/route.h"
#include "msn/terrain.h"
#include "zuruzivizevada.h"

namespace vorel::test {
namespace {

using msn::Actpoint;
using msn::Geometry;
using msn::Plan;
using msn::Planner;
using msn::Route;
using msn::Target;
using ::testing::HasSubstr;

constexpr double kHeight = 50.0;
constexpr double kTolerance = 5.0;
constexpr double kDefaultTolerance = 10.0;  // "terrainTolerance" when not set

// 1000 m square, cells of 5 m, no coordinate system.
const DemShape kSquare{200, 200, 0.0, 1000.0, 5.0, 0, 1, std::nullopt, 0};

struct NamedSurface {
  const char* name;
  double (*height)(double, double);
};

const NamedSurface kSurfaces[] = {{"plane", &tiltedPlane}, {"hill", &gaussianHill}, {"cliff", &cliffStep}};

struct Corner {
  double x;
  double y;
  int actionType;
};

// A zigzag across the square: sensing legs over the hill and the cliff, and
// legs into and out of a transit point near the hill's top, where points are
// added on a leg that starts sensing and on one that ends sensing.
const std::vector<Corner> kZigzag{{100, 150, 1}, {900, 450, 1}, {520, 520, 0}, {120, 850, 1}, {700, 900, 1}};

Route routeThrough(const std::vector<Corner>& corners) {
  Route route;
  for (std::size_t i = 0; i < corners.size(); ++i)
    route.append(Actpoint(corners[i].x, corners[i].y, 0.0, kMissionEpoch, 0, corners[i].actionType, {{0, 0, 0}},
                          static_cast<int>(i)));
  return route;
}

int actionOf(const Route& route, int i) { return static_cast<const Actpoint&>(route[i]).actionType().getAsGInt32(); }

// What a flown route looks like against GDAL's reading of the DEM.
struct Measured {
  double worstPointError = 0.0;  // |z - (ground + height)| at the route's points
  double lowestClearance = INFINITY;
  double highestClearance = -INFINITY;
};

Measured measure(const Route& route, const GdalGround& ground, double height) {
  Measured measured;
  for (int i = 0; i < route.count(); ++i) {
    const Coordinate at = route[i].position();
    measured.worstPointError = std::max(measured.worstPointError, std::abs(at.z - (*ground.at(at.x, at.y) + height)));
    if (i == 0) continue;
    const Coordinate from = route[i - 1].position();
    const double length = std::hypot(at.x - from.x, at.y - from.y);
    for (double s = 0.0; s < length; s += 1.0) {  // every metre along the leg
      const double t = s / length;
      const double clearance = from.z + t * (at.z - from.z) -
                               *ground.at(from.x + t * (at.x - from.x), from.y + t * (at.y - from.y));
      measured.lowestClearance = std::min(measured.lowestClearance, clearance);
      measured.highestClearance = std::max(measured.highestClearance, clearance);
    }
  }
  return measured;
}

class FollowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    msn::clearTerrainModel();
    Planner::clearDefaultParameters();
    for (const std::string& path : written_) std::remove(path.c_str());
  }

  std::string demOf(const NamedSurface& surface) {
    written_.push_back(writeDem(surface.name, kSquare, [&](double x, double y) -> std::optional<double> {
      return surface.height(x, y);
    }));
    msn::setTerrainModel(written_.back(), nullptr);
    return written_.back();
  }

  Planner planner_;
  std::vector<std::string> written_;
};

struct TerrainOperation {
  const char* name;
  Planner::FollowFunction follow;
  double tolerance;  // what the operation keeps to with "terrainTolerance" = kTolerance
};

const TerrainOperation kTerrainOperations[] = {
    {"doFollowTerrain", &Planner::doFollowTerrain, kTolerance},
    {"doRotorFollowTerrain", &Planner::doRotorFollowTerrain, kTolerance},
    {"doMonitoringFollowTerrain", &Planner::doMonitoringFollowTerrain, kTolerance / 2},
};

TEST_F(FollowTest, TerrainFollowingKeepsEveryLegWithinTheToleranceBand) {
  planner_.parameters()["terrainTolerance"] = mdx::Property(kTolerance);
  const Route route = routeThrough(kZigzag);
  for (const NamedSurface& surface : kSurfaces) {
    const GdalGround ground(demOf(surface));
    for (const TerrainOperation& operation : kTerrainOperations)
      for (const double step : {1.0, kSquare.cell}) {
        const Route flown = (planner_.*operation.follow)(route, kHeight, 0, route.count() - 1, step);
        const Measured measured = measure(flown, ground, kHeight);
        const std::string what = std::string(operation.name) + " over the " + surface.name + ", step " +
                                 std::to_string(step) + ": " + std::to_string(flown.count()) + " points";
        std::cout << what << ", point error " << measured.worstPointError << " m, clearance "
                  << measured.lowestClearance << " .. " << measured.highestClearance << " m\n";
        EXPECT_LE(measured.worstPointError, 0.01) << what;
        EXPECT_GE(measured.lowestClearance, kHeight - operation.tolerance) << what;
        EXPECT_LE(measured.highestClearance, kHeight + operation.tolerance) << what;
        if (surface.height == &tiltedPlane) {
          EXPECT_EQ(flown.count(), route.count()) << what;
        } else {
          EXPECT_GT(flown.count(), route.count()) << what;
        }
      }
  }
  EXPECT_EQ(route[1].position().z, 0.0) << "the given route is not changed";
}

TEST_F(FollowTest, AnAddedPointTakesItsLegsActionType) {
  demOf(kSurfaces[1]);
  const Route route = routeThrough(kZigzag);
  const Route flown = planner_.doFollowTerrain(route, kHeight, 0, route.count() - 1, 1.0);
  // The given points come through in order, each with its own action type;
  // between two of them every added point is sensing only on a sensing leg.
  int given = -1;
  int added = 0;
  for (int i = 0; i < flown.count(); ++i) {
    if (flown[i].index() >= 0) {
      EXPECT_EQ(flown[i].index(), given + 1);
      given = flown[i].index();
      EXPECT_EQ(actionOf(flown, i), kZigzag[given].actionType);
      continue;
    }
    ++added;
    const bool sensingLeg = kZigzag[given].actionType == 1 && kZigzag[given + 1].actionType == 1;
    EXPECT_EQ(actionOf(flown, i), sensingLeg ? 1 : 0) << "point " << i << " after corner " << given;
  }
  EXPECT_EQ(given, route.count() - 1);
  EXPECT_GT(added, 0);
}

// Over the 50 m cliff with a tolerance of 1 m, the followed legs climb the
// cliff face almost vertically; with "maxClimb" none is steeper, and none
// dips below the tolerance band either: the route climbs before the cliff.
TEST_F(FollowTest, AClimbLimitFliesOverTheCliffNoSteeperThanIt) {
  const GdalGround ground(demOf(kSurfaces[2]));
  planner_.parameters()["terrainTolerance"] = mdx::Property(1.0);
  const Route route = routeThrough({{100, 500, 1}, {900, 500, 1}, {900, 550, 0}, {100, 560, 1}});
  const auto steepest = [](const Route& flown) {
    double degrees = 0.0;
    for (int i = 1; i < flown.count(); ++i) {
      const Coordinate a = flown[i - 1].position(), b = flown[i].position();
      const double run = std::hypot(b.x - a.x, b.y - a.y);
      degrees = std::max(degrees, std::atan2(std::abs(b.z - a.z), run) * 180 / 3.14159265358979323846);
    }
    return degrees;
  };
  for (const TerrainOperation& operation : kTerrainOperations) {
    SCOPED_TRACE(operation.name);
    planner_.parameters().erase("maxClimb");
    const Route free = (planner_.*operation.follow)(route, kHeight, 0, route.count() - 1, kSquare.cell);
    EXPECT_GT(steepest(free), 60.0);
    for (const double limit : {10.0, 30.0}) {
      SCOPED_TRACE(limit);
      planner_.parameters()["maxClimb"] = mdx::Property(limit);
      const Route flown = (planner_.*operation.follow)(route, kHeight, 0, route.count() - 1, kSquare.cell);
      EXPECT_LE(steepest(flown), limit + 1e-9);
      const Measured measured = measure(flown, ground, kHeight);
      EXPECT_GE(measured.lowestClearance, kHeight - operation.tolerance / kTolerance - 1e-6);
      // The climb starts before the cliff, on the low side: 10 m before it
      // the route is already well above its height over the ground.
      int climbing = 0;
      for (int i = 1; i < flown.count(); ++i) {
        const Coordinate a = flown[i - 1].position(), b = flown[i].position();
        if ((a.x < 490) == (b.x < 490)) continue;
        const double t = (490 - a.x) / (b.x - a.x);
        const double z = a.z + t * (b.z - a.z);
        EXPECT_GT(z, *ground.at(490, a.y + t * (b.y - a.y)) + kHeight + 20.0);
        ++climbing;
      }
      EXPECT_EQ(climbing, 2);  // there and back
      // The sensing runs stay the runs they were: added points are sensing
      // only between sensing points.
      EXPECT_EQ(actionOf(flown, 0), 1);
      EXPECT_EQ(actionOf(flown, flown.count() - 1), 1);
    }
  }
  planner_.parameters()["maxClimb"] = mdx::Property(90.0);
  EXPECT_THROW((planner_.*kTerrainOperations[0].follow)(route, kHeight, 0, route.count() - 1, kSquare.cell),
               std::invalid_argument);
}

TEST_F(FollowTest, LineFollowingFliesOneAltitudeOverTheHighestGround) {
  const Route route = routeThrough(kZigzag);
  for (const NamedSurface& surface : kSurfaces) {
    const GdalGround ground(demOf(surface));
    for (const auto follow : {&Planner::doFollowLine, &Planner::doRotorFollowLine}) {
      const Route flown = (planner_.*follow)(route, kHeight, 0, route.count() - 1, 1.0);
      ASSERT_EQ(flown.count(), route.count());
      const double altitude = flown[0].position().z;
      for (int i = 0; i < flown.count(); ++i) EXPECT_EQ(flown[i].position().z, altitude) << surface.name;
      const Measured measured = measure(flown, ground, kHeight);
      std::cout << "line over the " << surface.name << ": lowest clearance " << measured.lowestClearance << " m\n";
      EXPECT_GE(measured.lowestClearance, kHeight - 0.01) << surface.name;
      EXPECT_NEAR(measured.lowestClearance, kHeight, 0.01) << surface.name << ": not higher than it needs";
    }
  }
}

TEST_F(FollowTest, WithoutATerrainModelTheRoutesOwnSurfaceIsTheGround) {
  Route route;
  for (const double z : {10.0, 40.0, 25.0}) route.append(Actpoint(z * 3, 0.0, z, kMissionEpoch, 0, 1));
  const Route same = planner_.doFollowTerrain(route, 0.0, 0, 2, 10.0);
  const Route line = planner_.doFollowLine(route, 5.0, 0, 2, 10.0);
  ASSERT_EQ(same.count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(same[i].position().x, route[i].position().x);
    EXPECT_EQ(same[i].position().z, route[i].position().z);
    EXPECT_EQ(actionOf(same, i), 1);
    EXPECT_EQ(line[i].position().z, 45.0);
  }
}

TEST_F(FollowTest, GroundThatCannotBeSampledOrBadSettingsAreRefused) {
  demOf(kSurfaces[0]);
  const Route leaving = routeThrough({{500, 500, 1}, {1200, 500, 1}});
  for (const auto follow : {&Planner::doFollowTerrain, &Planner::doFollowLine}) {
    try {
      (planner_.*follow)(leaving, kHeight, 0, 1, 1.0);
      ADD_FAILURE() << "followed a route off the DEM";
    } catch (const std::runtime_error& error) {
      // The route point itself, before any leg is sampled.
      EXPECT_THAT(error.what(), HasSubstr("no ground at (1200.000, 500.000)"));
      EXPECT_THAT(error.what(), HasSubstr("outside the DEM"));
    }
  }
  const Route route = routeThrough(kZigzag);
  EXPECT_THROW(planner_.doFollowTerrain(route, kHeight, 0, 4, 0.0), std::invalid_argument);
  EXPECT_THROW(planner_.doFollowLine(route, kHeight, 0, 4, NAN), std::invalid_argument);
  planner_.parameters()["terrainTolerance"] = mdx::Property(-1.0);
  EXPECT_THROW(planner_.doFollowTerrain(route, kHeight, 0, 4, 1.0), std::invalid_argument);
}

// Sampling is counted before any sample is taken: a step far below the cell
// size, or a small "maxPoints", is refused at once, naming what to raise.
TEST_F(FollowTest, SamplingBeyondThePointBudgetIsRefusedUpFront) {
  demOf(kSurfaces[1]);
  const Route route = routeThrough(kZigzag);
  struct Case {
    double step;
    std::optional<double> maxPoints;
  };
  for (const Case& c : {Case{1e-5, std::nullopt}, Case{1.0, 50.0}}) {
    planner_.parameters().erase("maxPoints");
    if (c.maxPoints) planner_.parameters()["maxPoints"] = mdx::Property(*c.maxPoints);
    for (const auto follow : {&Planner::doFollowTerrain, &Planner::doFollowLine}) {
      try {
        (planner_.*follow)(route, kHeight, 0, route.count() - 1, c.step);
        ADD_FAILURE() << "followed with the step " << c.step;
      } catch (const std::invalid_argument& error) {
        EXPECT_THAT(error.what(), AllOf(HasSubstr("would sample it about"), HasSubstr("\"maxPoints\""),
                                        HasSubstr("\"terrainStep\"")));
      }
    }
  }
  planner_.parameters()["maxPoints"] = mdx::Property(0);
  EXPECT_THROW(planner_.doFollowTerrain(route, kHeight, 0, route.count() - 1, 1.0), std::invalid_argument);
  planner_.parameters().erase("maxPoints");
  EXPECT_GT(planner_.doFollowTerrain(route, kHeight, 0, route.count() - 1, 1.0).count(), route.count());
}

TEST_F(FollowTest, ALegOverANodataHoleFailsWhereItMeetsIt) {
  DemShape holed = kSquare;
  holed.nodata = -9999.0;
  written_.push_back(writeDem("hole", holed, [](double x, double y) -> std::optional<double> {
    if (std::hypot(x - 500.0, y - 500.0) < 40.0) return std::nullopt;
    return gaussianHill(x, y);
  }));
  msn::setTerrainModel(written_.back(), nullptr);
  // Both ends have ground; the leg between them crosses the hole.
  const Route across = routeThrough({{300, 500, 1}, {700, 500, 1}});
  try {
    planner_.doFollowTerrain(across, kHeight, 0, 1, 1.0);
    ADD_FAILURE() << "followed a leg across the hole";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("no data there"));
    // The first sample that needs a nodata cell lies just before the hole's edge.
    const char* where = std::strstr(error.what(), "no ground at (");
    ASSERT_NE(where, nullptr) << error.what();
    double x = 0.0;
    ASSERT_EQ(std::sscanf(where + 14, "%lf", &x), 1) << error.what();
    EXPECT_NEAR(x, 460.0, 6.0) << error.what();
  }
  const GdalGround ground(written_.back());
  const Route beside = routeThrough({{300, 600, 1}, {700, 600, 1}});
  const Measured measured = measure(planner_.doFollowTerrain(beside, kHeight, 0, 1, 1.0), ground, kHeight);
  EXPECT_LE(measured.worstPointError, 0.01);
  EXPECT_GE(measured.lowestClearance, kHeight - kDefaultTolerance);
  EXPECT_LE(measured.highestClearance, kHeight + kDefaultTolerance);
}

// The same area target through "Rerered" (terrain following) and through a
// plain Planner (line following), both laid out by Block.
class DriverFollowTest : public FollowTest {
 protected:
  void SetUp() override {
    Register_Rerered();
    Planner::setDefaultParameter("lineSpacing", mdx::Property(100.0));
    Planner::setDefaultParameter("height", mdx::Property(kHeight));
    Planner::setDefaultParameter("terrainStep", mdx::Property(1.0));
    Planner::setDefaultParameter("terrainTolerance", mdx::Property(kTolerance));
  }

  static Route plan(const char* driverName) {
    Target target(Geometry::fromWkt("POLYGON Z ((150 150 0, 850 150 0, 850 850 0, 150 850 0, 150 150 0))"));
    Planner caller;
    Plan plan("terrain test");
    msn::PlannerDriverManager::getInstance().getDriverByName(driverName)->replanFunction(caller, plan, target,
                                                                                       false, {});
    return plan.path();
  }

  // The points where a sensing run ends: a transit point after a sensing one.
  static std::vector<std::pair<double, double>> runEnds(const Route& route) {
    std::vector<std::pair<double, double>> ends;
    for (int i = 1; i < route.count(); ++i)
      if (actionOf(route, i - 1) == 1 && actionOf(route, i) == 0)
        ends.emplace_back(route[i].position().x, route[i].position().y);
    return ends;
  }
};

TEST_F(DriverFollowTest, RereredFollowsTheGroundAndAPlainPlannerFliesOneAltitude) {
  const Route layout = plan("Rerered");  // no DEM yet: the layout on the flat target
  const GdalGround ground(demOf(kSurfaces[1]));
  const Route following = plan("Rerered");
  const Route level = plan("Block");

  const Measured followed = measure(following, ground, kHeight);
  std::cout << "Rerered over the hill: " << following.count() << " points (" << layout.count()
            << " laid out), point error " << followed.worstPointError << " m, clearance "
            << followed.lowestClearance << " .. " << followed.highestClearance << " m\n";
  EXPECT_LE(followed.worstPointError, 0.01);
  EXPECT_GE(followed.lowestClearance, kHeight - kTolerance);
  EXPECT_LE(followed.highestClearance, kHeight + kTolerance);
  EXPECT_GT(following.count(), layout.count());
  // Each sensing run is still one run and the rewrite ends it where it ended.
  EXPECT_EQ(runEnds(following), runEnds(layout));

  ASSERT_EQ(level.count(), layout.count());
  const Measured flat = measure(level, ground, kHeight);
  for (int i = 0; i < level.count(); ++i) {
    EXPECT_EQ(level[i].position().x, layout[i].position().x);
    EXPECT_EQ(level[i].position().z, level[0].position().z);
  }
  EXPECT_NEAR(flat.lowestClearance, kHeight, 0.01);
  EXPECT_GE(flat.lowestClearance, kHeight - 0.01);
}

TEST_F(DriverFollowTest, ARouteOffTheDemLeavesThePlanAsItWas) {
  DemShape small = kSquare;
  small.width = small.height = 100;  // 500 m square: the target reaches past it
  written_.push_back(writeDem("small", small, [](double x, double y) -> std::optional<double> {
    return tiltedPlane(x, y);
  }));
  msn::setTerrainModel(written_.back(), nullptr);
  Target target(Geometry::fromWkt("POLYGON Z ((150 150 0, 850 150 0, 850 850 0, 150 850 0, 150 150 0))"));
  Planner caller;
  Plan plan("terrain test");
  plan.path().append(Actpoint(-1.0, -1.0, -1.0));
  EXPECT_THROW(msn::PlannerDriverManager::getInstance().getDriverByName("Rerered")->replanFunction(
                   caller, plan, target, false, {}),
               std::runtime_error);
  ASSERT_EQ(plan.path().count(), 1);
  EXPECT_EQ(plan.path()[0].position().x, -1.0);
}

}  // namespace
}  // namespace vorel::test
