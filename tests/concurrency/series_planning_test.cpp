// Eight threads planning 200 targets through the "Rerered" driver, as
// vorel-host plans a series: the sibling drivers registered from the threads
// themselves, the host-wide defaults read by every planner, GEOS checking
// every area, and (for targets in longitude and latitude) the series'
// planning frame, each thread moving its targets with a copy of its own. The result must be the one a single thread gets, bit for bit,
// and every target must reach its driver with its own flag.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include "mdx/property.h"
#include "msn/driver.h"
#include "msn/entity.h"
#include "msn/geometry.h"
#include "msn/mission.h"
#include "msn/planner.h"
#include "output/routetable.h"
#include "series/series.h"
#include "zuruzivizevada.h"

namespace {

using vorel::app::RoutePoint;
using vorel::msn::PlannerDriver;
using vorel::msn::PlannerDriverManager;

constexpr std::size_t kTargets = 200;
constexpr unsigned kThreads = 8;

// Areas of 5 to 60 vertices and lines of 2 to 12, a few hundred metres
// across, every fourth target a line.
std::vector<OGRGeometryUniquePtr> makeTargets() {
  std::mt19937 random(200);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<OGRGeometryUniquePtr> targets;
  for (std::size_t i = 0; i < kTargets; ++i) {
    const double cx = 1000.0 * static_cast<double>(i % 20);
    const double cy = 1000.0 * static_cast<double>(i / 20);
    if (i % 4 == 3) {
      auto line = std::make_unique<OGRLineString>();
      const int count = 2 + static_cast<int>(unit(random) * 11);
      for (int k = 0; k < count; ++k) line->addPoint(cx + 60.0 * k, cy + 200.0 * unit(random), 90.0);
      targets.emplace_back(line.release());
      continue;
    }
    auto ring = std::make_unique<OGRLinearRing>();
    const int count = 5 + static_cast<int>(unit(random) * 56);
    const double radius = 100.0 + 200.0 * unit(random);
    for (int k = 0; k < count; ++k) {
      const double angle = 2.0 * M_PI * k / count;
      const double r = radius * (0.85 + 0.15 * unit(random));
      ring->addPoint(cx + r * std::cos(angle), cy + r * std::sin(angle), 120.0);
    }
    ring->closeRings();
    auto polygon = std::make_unique<OGRPolygon>();
    polygon->addRingDirectly(ring.release());
    targets.emplace_back(polygon.release());
  }
  return targets;
}

// Metres near (11 E, 48 N) as degrees, roughly: enough for a real frame.
class MetresToDegrees : public OGRDefaultGeometryVisitor {
 public:
  using OGRDefaultGeometryVisitor::visit;
  void visit(OGRLineString* line) override { move(*line); }
  void visit(OGRLinearRing* ring) override { move(*ring); }

 private:
  static void move(OGRSimpleCurve& curve) {
    for (int i = 0; i < curve.getNumPoints(); ++i)
      curve.setPoint(i, 11.0 + curve.getX(i) / 74000.0, 48.0 + curve.getY(i) / 111000.0, curve.getZ(i));
  }
};

class SeriesPlanning : public ::testing::Test {
 protected:
  void SetUp() override {
    // What vorel-host does before any thread starts.
    Register_Rerered();
    vorel::msn::Planner::setDefaultParameter("lineSpacing", vorel::mdx::Property(25.0));
    vorel::msn::Planner::setDefaultParameter("pointSpacing", vorel::mdx::Property(30.0));
    driver_ = PlannerDriverManager::getInstance().getDriverByName("Rerered");
    ASSERT_NE(driver_, nullptr);
  }

  // Plans every target, in metres without a coordinate system, or moved to
  // longitude and latitude and planned in one frame, each thread on a copy.
  std::vector<std::vector<RoutePoint>> plan(unsigned jobs, bool inDegrees = false) {
    std::vector<OGRGeometryUniquePtr> targets;
    OGRGeometryCollection all;
    for (const OGRGeometryUniquePtr& target : targets_) {
      targets.emplace_back(target->clone());
      if (inDegrees) {
        MetresToDegrees toDegrees;
        targets.back()->accept(&toDegrees);
      }
      all.addGeometry(targets.back().get());
    }
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    vorel::app::SeriesRun run;
    run.count = targets_.size();
    run.jobs = jobs;
    vorel::app::FramePool frames(inDegrees ? vorel::app::PlanningFrame::forTarget(all, &wgs84)
                                           : vorel::app::PlanningFrame(),
                                 vorel::app::seriesThreads(run));
    const vorel::app::SeriesOutcome outcome = vorel::app::planSeries(
        run, [&](std::size_t position, bool isLastOne, const std::function<bool()>& stopRequested) {
          const vorel::app::FramePool::Lease lease = frames.lend();
          return vorel::app::planTargetOnTheGround(*driver_, *targets[position], lease.frame(),
                                                   static_cast<long long>(position), isLastOne,
                                                   stopRequested);
        });
    EXPECT_TRUE(outcome.failures.empty()) << outcome.failures.front().reason;
    std::vector<std::vector<RoutePoint>> routes;
    for (const auto& route : outcome.routes) routes.push_back(route.value_or(std::vector<RoutePoint>{}));
    return routes;
  }

  PlannerDriver* driver_ = nullptr;
  const std::vector<OGRGeometryUniquePtr> targets_ = makeTargets();
};

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectSameRoutes(const std::vector<std::vector<RoutePoint>>& parallel,
                      const std::vector<std::vector<RoutePoint>>& serial);

TEST_F(SeriesPlanning, EightThreadsPlanWhatOneThreadPlans) {
  // Eight threads first, so that the sibling drivers are registered from
  // them, on the first planners they build.
  const std::vector<std::vector<RoutePoint>> parallel = plan(kThreads);
  const std::vector<std::vector<RoutePoint>> serial = plan(1);
  expectSameRoutes(parallel, serial);
}

TEST_F(SeriesPlanning, EightThreadsPlanWhatOneThreadPlansOnCopiesOfOneFrame) {
  const std::vector<std::vector<RoutePoint>> parallel = plan(kThreads, true);
  const std::vector<std::vector<RoutePoint>> serial = plan(1, true);
  expectSameRoutes(parallel, serial);
  // Back in degrees, near the targets.
  EXPECT_NEAR(serial[0][0].x, 11.0, 0.01);
  EXPECT_NEAR(serial[0][0].y, 48.0, 0.01);
}

void expectSameRoutes(const std::vector<std::vector<RoutePoint>>& parallel,
                      const std::vector<std::vector<RoutePoint>>& serial) {
  ASSERT_EQ(parallel.size(), serial.size());
  std::size_t points = 0;
  for (std::size_t t = 0; t < serial.size(); ++t) {
    ASSERT_EQ(parallel[t].size(), serial[t].size()) << "target " << t;
    ASSERT_GE(serial[t].size(), 2u) << "target " << t << " planned no route";
    for (std::size_t i = 0; i < serial[t].size(); ++i) {
      const RoutePoint& a = parallel[t][i];
      const RoutePoint& b = serial[t][i];
      ASSERT_TRUE(sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z) &&
                  a.actionType == b.actionType && a.typeTag == b.typeTag && a.target == b.target)
          << "target " << t << ", point " << i;
    }
    points += serial[t].size();
  }
  EXPECT_GT(points, 20 * kTargets);
}

// The flag each target reached its sibling driver with, by the target's first
// vertex, which is unique per target here.
std::mutex flagsMutex;
std::map<std::pair<double, double>, std::vector<bool>> flagsSeen;
PlannerDriver::ReplanFunction blockFunction = nullptr;
PlannerDriver::ReplanFunction ribbonFunction = nullptr;

std::pair<double, double> firstVertex(const OGRGeometry& shape) {
  OGRPoint first;
  if (const auto* polygon = dynamic_cast<const OGRPolygon*>(&shape))
    polygon->getExteriorRing()->getPoint(0, &first);
  else
    shape.toLineString()->getPoint(0, &first);
  return {first.getX(), first.getY()};
}

void note(vorel::msn::Target& target, bool isLastOne) {
  const std::pair<double, double> key = firstVertex(*target.shape().ogr());
  const std::lock_guard<std::mutex> lock(flagsMutex);
  flagsSeen[key].push_back(isLastOne);
}

void spyBlock(vorel::msn::Planner& caller, vorel::msn::Plan& plan, vorel::msn::Target& target, bool isLastOne,
              vorel::msn::ProgressFunction progress) {
  note(target, isLastOne);
  blockFunction(caller, plan, target, isLastOne, std::move(progress));
}

void spyRibbon(vorel::msn::Planner& caller, vorel::msn::Plan& plan, vorel::msn::Target& target, bool isLastOne,
               vorel::msn::ProgressFunction progress) {
  note(target, isLastOne);
  ribbonFunction(caller, plan, target, isLastOne, std::move(progress));
}

TEST_F(SeriesPlanning, EveryTargetReachesItsDriverOnceAndOnlyTheLastAsTheLast) {
  { vorel::msn::ZuruzivIzevada registersTheSiblings; }
  PlannerDriver* block = PlannerDriverManager::getInstance().getDriverByName("Block");
  PlannerDriver* ribbon = PlannerDriverManager::getInstance().getDriverByName("Ribbon");
  ASSERT_NE(block, nullptr);
  ASSERT_NE(ribbon, nullptr);
  blockFunction = block->replanFunction;
  ribbonFunction = ribbon->replanFunction;
  block->replanFunction = &spyBlock;
  ribbon->replanFunction = &spyRibbon;
  plan(kThreads);
  block->replanFunction = blockFunction;
  ribbon->replanFunction = ribbonFunction;

  ASSERT_EQ(flagsSeen.size(), kTargets);
  for (std::size_t t = 0; t < kTargets; ++t)
    EXPECT_EQ(flagsSeen[firstVertex(*targets_[t])], std::vector<bool>(1, t + 1 == kTargets)) << "target " << t;
}

// ctest runs every test in a process of its own, so this is the process's
// first planning: the siblings are not registered yet when eight threads
// build their first planners at the same moment.
TEST(SiblingRegistration, PlannersBuiltOnManyThreadsAtOnceRegisterEachSiblingOnce) {
  Register_Rerered();
  PlannerDriverManager& registry = PlannerDriverManager::getInstance();
  ASSERT_EQ(registry.getDriverByName("Block"), nullptr) << "run this test in a process of its own";
  std::atomic<bool> go{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      try {
        vorel::msn::ZuruzivIzevada planner;
      } catch (const std::exception&) {
        ++failures;
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_NE(registry.getDriverByName("Block"), nullptr);
  EXPECT_NE(registry.getDriverByName("Ribbon"), nullptr);
}

}  // namespace
