// Requests planned through the pipeline as the command line and the plan
// view's server plan them: errors come back as values, and requests planned
// at once on several threads, each with its own parameters and DEM, get the
// routes they get alone.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gdal.h>

#include "mdx/property.h"
#include "msn/planner.h"
#include "msn/planningcontext.h"
#include "msn/terrain.h"
#include "pipeline/pipeline.h"

namespace {

using vorel::app::PlanRequest;
using vorel::app::PlanResult;
using vorel::app::RoutePoint;
namespace fs = std::filesystem;

const std::string kExamples = VOREL_EXAMPLES;

class PipelineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vorel::app::preparePlanning(); }
};

PlanRequest requestFor(std::string target, std::vector<std::pair<std::string, std::string>> parameters,
                       std::string dem = "") {
  PlanRequest request;
  request.options.target = std::move(target);
  request.options.plugin = VOREL_PLUGIN;
  request.options.parameters = std::move(parameters);
  request.options.dem = std::move(dem);
  request.options.quiet = true;
  return request;
}

// The requests of the concurrency test: the field at three spacings, over
// its DEM at two heights and without, and a series.
std::vector<PlanRequest> mixedRequests() {
  const std::string field = kExamples + "/field.geojson";
  const std::string dem = kExamples + "/field_dem.asc";
  std::vector<PlanRequest> requests;
  requests.push_back(requestFor(field, {{"lineSpacing", "20"}}));
  requests.push_back(requestFor(field, {{"lineSpacing", "35"}}));
  requests.push_back(requestFor(field, {{"lineSpacing", "20"}, {"height", "60"}}, dem));
  requests.push_back(requestFor(field, {{"lineSpacing", "50"}, {"height", "90"}, {"terrainTolerance", "2"}}, dem));
  PlanRequest series = requestFor(kExamples + "/plots.geojson", {{"lineSpacing", "15"}});
  series.options.features = vorel::app::FeatureSelection::parse("all");
  series.options.jobs = 3;
  requests.push_back(std::move(series));
  return requests;
}

void expectSameRoute(const std::vector<RoutePoint>& expected, const std::vector<RoutePoint>& actual,
                     const std::string& what) {
  ASSERT_EQ(expected.size(), actual.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].x, actual[i].x) << what << " point " << i;
    EXPECT_EQ(expected[i].y, actual[i].y) << what << " point " << i;
    EXPECT_EQ(expected[i].z, actual[i].z) << what << " point " << i;
    EXPECT_EQ(expected[i].actionType, actual[i].actionType) << what << " point " << i;
    EXPECT_EQ(std::isnan(expected[i].ground), std::isnan(actual[i].ground)) << what << " point " << i;
  }
}

TEST_F(PipelineTest, FailuresComeBackAsTheStatusAndMessageTheCommandLineReports) {
  struct Case {
    PlanRequest request;
    int status;
    std::string message;
  };
  PlanRequest noFolder = requestFor(kExamples + "/field.geojson", {{"lineSpacing", "20"}});
  noFolder.options.out = "/nonexistent-folder/route.geojson";
  std::vector<Case> cases;
  cases.push_back({requestFor(kExamples + "/field.geojson", {{"lineSpacing", "-3"}}), 2, "lineSpacing"});
  cases.push_back({requestFor(kExamples + "/no-such-file.geojson", {}), 1, "no-such-file"});
  cases.push_back({requestFor("POLYGON ((0 0, 1 0, 1 1, 0 0))", {}), 2, "the target has no heights (2-D)"});
  cases.push_back({std::move(noFolder), 2, "nonexistent-folder"});
  for (const Case& item : cases) {
    const PlanResult result = vorel::app::plan(item.request);
    EXPECT_EQ(result.status, item.status) << item.request.options.target << ": " << result.error;
    EXPECT_NE(result.error.find(item.message), std::string::npos) << result.error;
    EXPECT_TRUE(result.points.empty());
  }
}

TEST_F(PipelineTest, WarningsReachTheFrontEndAsTheyAriseAndStayInTheResult) {
  PlanRequest request = requestFor(kExamples + "/field.geojson", {{"lineSpacing", "20"}, {"swathColour", "3"}});
  std::vector<std::string> heard;
  request.onWarning = [&heard](const std::string& warning) { heard.push_back(warning); };
  const PlanResult result = vorel::app::plan(request);
  ASSERT_EQ(result.status, 0) << result.error;
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_NE(heard[0].find("'swathColour'"), std::string::npos) << heard[0];
  EXPECT_EQ(result.warnings, heard);
}

TEST_F(PipelineTest, RequestsPlannedAtOnceGetTheRoutesTheyGetAlone) {
  std::vector<PlanRequest> requests = mixedRequests();
  std::vector<PlanResult> alone;
  for (const PlanRequest& request : requests) {
    alone.push_back(vorel::app::plan(request));
    ASSERT_EQ(alone.back().status, 0) << alone.back().error;
    ASSERT_FALSE(alone.back().points.empty());
  }
  // Different requests give different routes, so a request that saw
  // another's parameters or DEM shows.
  EXPECT_NE(alone[0].points.size(), alone[1].points.size());
  EXPECT_TRUE(std::isnan(alone[0].points[0].ground));
  EXPECT_FALSE(std::isnan(alone[2].points[0].ground));
  EXPECT_NE(alone[2].points[0].z, alone[3].points[0].z);

  // Each request at once also writes its route, mission or picture, into a
  // folder of its own.
  constexpr int kRounds = 3;
  const char* outputs[] = {"route.geojson", "route.gpkg", "route.png", "route.svg", "route.csv"};
  const fs::path folder = fs::temp_directory_path() / ("pipeline-test-" + std::to_string(getpid()));
  std::vector<PlanRequest> copies;
  for (std::size_t k = 0; k < requests.size() * kRounds; ++k) {
    copies.push_back(requests[k % requests.size()]);
    fs::create_directories(folder / std::to_string(k));
    const std::string output = (folder / std::to_string(k) / outputs[k % std::size(outputs)]).string();
    (output.find(".png") != std::string::npos || output.find(".svg") != std::string::npos ? copies.back().options.picture
                                                                                         : copies.back().options.out) =
        output;
  }
  std::vector<std::thread> threads;
  std::vector<PlanResult> together(copies.size());
  for (std::size_t k = 0; k < together.size(); ++k)
    threads.emplace_back([&, k] { together[k] = vorel::app::plan(copies[k]); });
  for (std::thread& thread : threads) thread.join();
  for (std::size_t k = 0; k < together.size(); ++k) {
    ASSERT_EQ(together[k].status, 0) << together[k].error;
    expectSameRoute(alone[k % requests.size()].points, together[k].points, "request " + std::to_string(k));
    const std::string& written = copies[k].options.out.empty() ? copies[k].options.picture : copies[k].options.out;
    EXPECT_GT(fs::file_size(written), 0u) << written;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder / std::to_string(k)))
      EXPECT_NE(entry.path().filename().string()[0], '.') << "staging left behind: " << entry.path();
  }
  fs::remove_all(folder);
}

TEST_F(PipelineTest, ContextScopesNestAndStayOnTheirThread) {
  vorel::msn::Planner::clearDefaultParameters();
  vorel::msn::Planner::setDefaultParameter("height", vorel::mdx::Property(5.0));
  auto outer = std::make_shared<vorel::msn::PlanningContext>();
  outer->parameters.emplace("height", vorel::mdx::Property(60.0));
  auto inner = std::make_shared<vorel::msn::PlanningContext>();
  {
    const vorel::msn::PlanningContext::Scope outerScope(outer);
    EXPECT_EQ(vorel::msn::Planner().parameters().at("height").getAsDouble(), 60.0);
    {
      const vorel::msn::PlanningContext::Scope innerScope(inner);
      EXPECT_TRUE(vorel::msn::Planner().parameters().empty());
    }
    EXPECT_EQ(vorel::msn::Planner::defaultParameters().at("height").getAsDouble(), 60.0);
    double elsewhere = 0.0;
    std::thread([&elsewhere] { elsewhere = vorel::msn::Planner().parameters().at("height").getAsDouble(); }).join();
    EXPECT_EQ(elsewhere, 5.0);  // another thread keeps the host-wide defaults
  }
  EXPECT_EQ(vorel::msn::Planner::defaultParameters().at("height").getAsDouble(), 5.0);
  vorel::msn::Planner::clearDefaultParameters();
}

}  // namespace
