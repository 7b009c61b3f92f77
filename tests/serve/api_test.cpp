// vorel-host serve's API as the page uses it, and as a hostile page or
// process would: the server runs as a user starts it, and its answers are
// checked against what the command line makes of the same request.

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <cpl_vsi.h>
#include <gtest/gtest.h>

#include "apiclient.h"
#include "missionfile.h"
#include "routefile.h"
#include "serverprocess.h"
#include "subprocess.h"

namespace vorel::serve_test {
namespace {

const char* const kField = "examples/field.geojson";
const char* const kDem = "examples/field_dem.asc";
const char* const kMeadowWkt =
    "POLYGON ((11.278756 47.9051208, 11.2835762 47.904851, 11.2840449 47.9071893, 11.2791577 47.9074141, "
    "11.278756 47.9051208))";

std::string commandLineTarget(const std::string& extra = "") {
  return R"({"target": {"kind": "command-line"}, "parameters": {"lineSpacing": "30"})" + extra + "}";
}

e2e::Outcome runCli(const std::vector<std::string>& arguments) {
  e2e::RunOptions options;
  options.workingDirectory = VOREL_SOURCE_DIR;
  return e2e::run(VOREL_HOST, arguments, options);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class ServeApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new ServerProcess({kField, "--dem", kDem}); }
  static void TearDownTestSuite() {
    EXPECT_EQ(server->stop(), 0) << "serve ends with status 0 on SIGTERM";
    delete server;
    server = nullptr;
  }
  static ServerProcess* server;
};
ServerProcess* ServeApi::server = nullptr;

// The route the page draws is the command line's, placed on Earth as PROJ
// places the command line's UTM coordinates.
TEST_F(ServeApi, PlanIsTheCommandLinesRouteInLongitudeLatitude) {
  const Answer answer = post(*server, "/api/plan", commandLineTarget(R"(, "dem": false)"));
  ASSERT_EQ(answer.status, 200) << answer.body;
  const CPLJSONObject reply = answer.json();
  ASSERT_TRUE(reply.GetBool("ok")) << answer.body;
  EXPECT_TRUE(reply.GetBool("geographic"));
  const CPLJSONArray route = reply.GetArray("route");

  const e2e::Outcome cli = runCli({"plan", kField, "--param", "lineSpacing=30", "--quiet"});
  ASSERT_EQ(cli.status, 0) << cli.err;
  const std::vector<e2e::RoutePoint> table = e2e::parseTable(cli.out);
  ASSERT_EQ(static_cast<std::size_t>(route.Size()), table.size());
  ASSERT_GT(table.size(), 10u);

  e2e::TemporaryFolder folder;
  std::ostringstream coordinates;
  coordinates.precision(17);
  for (const e2e::RoutePoint& point : table) coordinates << point.x << " " << point.y << "\n";
  writeFile(folder / "utm.txt", coordinates.str());
  const e2e::Outcome projected =
      e2e::run("/bin/sh", {"-c", "cs2cs -f %.10f EPSG:32632 EPSG:4326 < '" + (folder / "utm.txt") + "'"});
  ASSERT_EQ(projected.status, 0) << projected.err;
  std::istringstream lines(projected.out);
  for (std::size_t i = 0; i < table.size(); ++i) {
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    lines >> latitude >> longitude >> height;
    const CPLJSONArray point = route[static_cast<int>(i)].ToArray();
    EXPECT_NEAR(point[0].ToDouble(), longitude, 1e-8) << "point " << i;
    EXPECT_NEAR(point[1].ToDouble(), latitude, 1e-8) << "point " << i;
    EXPECT_NEAR(point[2].ToDouble(), table[i].z, 0.0005) << "point " << i;  // the table's 3 decimals
    EXPECT_EQ(point[3].ToInteger(), table[i].actionType) << "point " << i;
  }
  // The summary is the command line's line under the table.
  EXPECT_NE(cli.out.find(reply.GetObj("summary").GetString("line")), std::string::npos) << cli.out;
  EXPECT_EQ(reply.GetObj("targets").GetString("type"), "Polygon");
  EXPECT_EQ(reply.GetString("profile", "none"), "none") << "no DEM, no profile";

  // Over the DEM: the profile, and the height above it the table gives.
  const Answer overDem = post(*server, "/api/plan", commandLineTarget(R"(, "options": {}, "dem": true)"));
  ASSERT_EQ(overDem.status, 200) << overDem.body;
  EXPECT_NE(overDem.json().GetString("profile").find("<svg"), std::string::npos) << "a DEM's plan carries its profile";
  const CPLJSONArray first = overDem.json().GetArray("route")[0].ToArray();
  EXPECT_NEAR(first[2].ToDouble() - first[5].ToDouble(), 0.0, 1e-6) << "height 0 over the DEM";
}

// Each download is the file the command line writes for the same request.
TEST_F(ServeApi, DownloadsAreTheCommandLinesFiles) {
  for (const std::string format : {"plan", "waypoints", "geojson", "gpkg", "kml"}) {
    SCOPED_TRACE(format);
    e2e::TemporaryFolder folder;
    // A mission needs its flying height.
    const Answer answer = post(*server, "/api/download",
                               R"({"target": {"kind": "command-line"}, "parameters": {"lineSpacing": "30", "height": "60"})"
                               R"(, "format": ")" + format + "\"}");
    ASSERT_EQ(answer.status, 200) << answer.body;
    const e2e::Outcome cli = runCli({"plan", kField, "--dem", kDem, "--param", "lineSpacing=30", "--param", "height=60",
                                     "--quiet", "--out", folder / ("cli." + format)});
    ASSERT_EQ(cli.status, 0) << cli.err;

    if (format == "geojson") {
      // Two files (points and route line) come as one zip.
      EXPECT_NE(answer.disposition.find("field-geojson.zip"), std::string::npos) << answer.disposition;
      writeFile(folder / "served.zip", answer.body);
      const std::string inZip = "/vsizip/" + (folder / "served.zip") + "/";
      const std::vector<e2e::RoutePoint> served = e2e::readPoints(inZip + "field.geojson");
      const std::vector<e2e::RoutePoint> written = e2e::readPoints(folder / "cli.geojson");
      ASSERT_EQ(served.size(), written.size());
      for (std::size_t i = 0; i < served.size(); ++i) {
        EXPECT_EQ(served[i].x, written[i].x);
        EXPECT_EQ(served[i].y, written[i].y);
        EXPECT_EQ(served[i].z, written[i].z);
      }
      EXPECT_NE(e2e::readRouteLine(inZip + "field_route.geojson").line, nullptr);
      continue;
    }
    EXPECT_NE(answer.disposition.find("field." + format), std::string::npos) << answer.disposition;
    writeFile(folder / ("served." + format), answer.body);
    if (format == "plan" || format == "waypoints") {
      const e2e::MissionFile served = e2e::readMissionFile(folder / ("served." + format));
      const e2e::MissionFile written = e2e::readMissionFile(folder / ("cli." + format));
      EXPECT_EQ(served.home, written.home);
      ASSERT_EQ(served.items.size(), written.items.size());
      ASSERT_GT(served.items.size(), 5u);
      for (std::size_t i = 0; i < served.items.size(); ++i) {
        EXPECT_EQ(served.items[i].command, written.items[i].command);
        for (std::size_t k = 0; k < served.items[i].params.size(); ++k) {
          const double a = served.items[i].params[k];
          const double b = written.items[i].params[k];
          EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << "item " << i << " param " << k;
        }
      }
      continue;
    }
    const std::vector<e2e::RoutePoint> served = e2e::readPoints(folder / ("served." + format));
    const std::vector<e2e::RoutePoint> written = e2e::readPoints(folder / ("cli." + format));
    ASSERT_EQ(served.size(), written.size());
    for (std::size_t i = 0; i < served.size(); ++i) {
      EXPECT_EQ(served[i].x, written[i].x);
      EXPECT_EQ(served[i].z, written[i].z);
    }
  }
}

// An uploaded file is planned as the command line plans that file.
TEST_F(ServeApi, UploadIsPlannedAsTheFile) {
  const std::string meadow = e2e::fileContents(std::string(VOREL_SOURCE_DIR) + "/examples/meadow.geojson");
  const Answer uploaded = post(*server, "/api/upload?name=C:\\Users\\me\\meadow.geojson", meadow);
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  EXPECT_EQ(uploaded.json().GetString("name"), "meadow.geojson");
  const std::string id = uploaded.json().GetString("id");
  const Answer answer = post(*server, "/api/plan",
                             R"({"target": {"kind": "upload", "id": ")" + id +
                                 R"("}, "options": {"altitude": 540}, "dem": false})");
  ASSERT_EQ(answer.status, 200) << answer.body;
  const e2e::Outcome cli = runCli({"plan", "examples/meadow.geojson", "--altitude", "540", "--quiet"});
  ASSERT_EQ(cli.status, 0) << cli.err;
  EXPECT_EQ(static_cast<std::size_t>(answer.json().GetArray("route").Size()), e2e::parseTable(cli.out).size());
  EXPECT_EQ(answer.json().GetString("profile", "none"), "none") << "no DEM, no profile";
}

// What the planner refuses comes back with its message, at its field, the
// command line's options named as the page's fields.
TEST_F(ServeApi, RefusalsCarryTheCommandLinesMessageAtTheField) {
  struct Case {
    std::string body;
    std::string field;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"({"parameters": {"lineSpacing": "-3"}})", "parameters.lineSpacing",
       "the lineSpacing field needs a number of metres greater than 0, not '-3'"},
      {R"({"parameters": {"entry": "7"}})", "parameters.entry", "the entry field needs an integer from 0 to 3"},
      {R"({"options": {"ground": "high"}})", "options.ground", "the ground field needs the ground's height in metres above mean sea level, not 'high'"},
      {R"({"options": {"home": "200,5"}})", "options.home", "the home field lies outside longitude -180..180"},
      {R"({"options": {"order": "random"}})", "options.order", "the order field is \"file\" or \"nearest\", not 'random'"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.body);
    const Answer answer = post(*server, "/api/plan", test.body);
    ASSERT_EQ(answer.status, 200) << answer.body;
    const CPLJSONObject reply = answer.json();
    EXPECT_FALSE(reply.GetBool("ok", true));
    EXPECT_EQ(reply.GetInteger("status"), 2);
    EXPECT_NE(reply.GetObj("fields").GetString(test.field).find(test.message), std::string::npos) << answer.body;
  }
  // A 2-D WKT target without an altitude: the planner's own refusal, inline.
  const Answer flat = post(*server, "/api/plan",
                           std::string(R"({"target": {"kind": "wkt", "wkt": ")") + kMeadowWkt +
                               R"("}, "options": {"srs": "EPSG:4326"}, "dem": false})");
  ASSERT_EQ(flat.status, 200);
  EXPECT_NE(flat.json().GetString("error").find("the target has no heights (2-D): give its ground with the ground field"),
            std::string::npos)
      << flat.body;
  EXPECT_EQ(flat.json().GetString("error").find("--"), std::string::npos) << flat.body;
  // A download the planner refuses has no file: 422 with the message.
  const Answer download = post(*server, "/api/download", R"({"parameters": {"lineSpacing": "0"}, "format": "plan"})");
  EXPECT_EQ(download.status, 422);
  EXPECT_FALSE(download.json().GetBool("ok", true));
}

// A request the server cannot act on gets a 4xx naming what is wrong; none
// makes it read or write a file the request names.
TEST_F(ServeApi, MalformedRequestsAndPathsAreRefused) {
  struct Case {
    std::string path;
    std::string body;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"/api/plan", "{\"target\": ", 400, "not JSON"},
      {"/api/plan", "[1, 2]", 400, "must be a JSON object"},
      {"/api/plan", R"({"target": {"kind": "file", "path": "/etc/passwd"}})", 400, "target.kind"},
      {"/api/plan", R"({"target": {"kind": "wkt", "wkt": "/etc/passwd"}})", 400, "not a file name"},
      {"/api/plan", R"({"target": {"kind": "wkt", "wkt": "POINT/../../etc/passwd"}})", 400, "not a file name"},
      {"/api/plan", R"({"options": {"dem": "/etc/passwd"}})", 400, "may not set --dem"},
      {"/api/plan", R"({"options": {"out": "/tmp/x.plan"}})", 400, "may not set --out"},
      {"/api/plan", R"({"options": {"plugin": "/tmp/evil.so"}})", 400, "may not set --plugin"},
      {"/api/plan", R"({"options": {"srs": "/etc/proj/epsg"}})", 400, "never as a file or a URL"},
      {"/api/plan", R"({"options": {"srs": "https://example.invalid/crs.wkt"}})", 400, "never as a file or a URL"},
      {"/api/plan", R"({"options": {"srs": "+init=epsg:4326"}})", 400, "never as a file or a URL"},
      {"/api/plan", R"({"parameters": {"../x": "1"}})", 400, "not a parameter name"},
      {"/api/plan", R"({"parameters": {"lineSpacing": [1]}})", 400, "must be a string or a number"},
      {"/api/plan", R"({"dem": "yes"})", 400, "dem must be true or false"},
      {"/api/plan", R"x({"wkt": "POINT (0 0)"})x", 400, "unknown member 'wkt'"},
      {"/api/plan", R"({"target": {"kind": "upload", "id": "99-dead"}})", 404, "upload the file again"},
      {"/api/download", R"({"format": "../../etc/x"})", 400, "format must be a file extension"},
      {"/api/download", R"({})", 400, "needs its format"},
      {"/api/upload?name=noextension", "abc", 400, "with its extension"},
      {"/api/nothing", "{}", 404, "no such page"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.path + " " + test.body);
    const Answer answer = post(*server, test.path, test.body);
    EXPECT_EQ(answer.status, test.status) << answer.body;
    EXPECT_NE(answer.body.find(test.message), std::string::npos) << answer.body;
  }
  EXPECT_EQ(post(*server, "/api/plan", commandLineTarget()).status, 200) << "still serving";
}

// Only this run's page may use the server.
TEST_F(ServeApi, HostileRequestsAreRefused) {
  const std::string own = "127.0.0.1:" + std::to_string(server->port());
  const std::string body = commandLineTarget();
  // No token, a wrong one, and a token only in a cookie on a POST.
  EXPECT_EQ(post(*server, "/api/plan", body, {}, false).status, 403);
  EXPECT_EQ(post(*server, "/api/plan", body, {{"X-Vorel-Token", "0000"}}, false).status, 403);
  EXPECT_EQ(post(*server, "/api/plan", body, {{"Cookie", "vorel-token=" + server->token()}}, false).status, 403);
  EXPECT_EQ(get(*server, "/api/session", {}, false).status, 403);
  EXPECT_EQ(get(*server, "/static/app.js", {}, false).status, 403);
  const Answer page = get(*server, "/?token=" + server->token(), {}, false);
  EXPECT_EQ(page.status, 200);
  // The page's own GETs carry the cookie the URL's token set.
  EXPECT_EQ(get(*server, "/static/app.js", {{"Cookie", "vorel-token=" + server->token()}}, false).status, 200);

  // A foreign Host: a DNS-rebound name for this address.
  const Answer rebound = get(*server, "/api/session", {{"Host", "evil.example:" + std::to_string(server->port())}});
  EXPECT_EQ(rebound.status, 403);
  EXPECT_NE(rebound.body.find("Host"), std::string::npos);
  const std::string rebind = rawExchange(*server, "GET /api/session HTTP/1.1\r\nHost: evil.example:" +
                                                      std::to_string(server->port()) + "\r\nX-Vorel-Token: " +
                                                      server->token() + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(rebind.rfind("HTTP/1.1 403", 0), 0u) << rebind;
  // A POST from another site's page, and one from this server's own.
  EXPECT_EQ(post(*server, "/api/plan", body, {{"Origin", "http://evil.example"}}).status, 403);
  EXPECT_EQ(post(*server, "/api/plan", body, {{"Origin", "http://127.0.0.1:1"}}).status, 403);
  EXPECT_EQ(post(*server, "/api/plan", body, {{"Origin", "http://" + own}}).status, 200);
  EXPECT_EQ(post(*server, "/api/plan", body, {{"Origin", "http://localhost:" + std::to_string(server->port())}}).status, 200);
  // Other methods.
  EXPECT_EQ(rawExchange(*server, "DELETE /api/plan HTTP/1.1\r\nHost: " + own + "\r\nX-Vorel-Token: " +
                                     server->token() + "\r\nConnection: close\r\n\r\n")
                .rfind("HTTP/1.1 405", 0),
            0u);
}

// A request cut off mid-body, or garbage, costs the server nothing.
TEST_F(ServeApi, CutOffAndGarbageRequestsLeaveTheServerServing) {
  const std::string own = "127.0.0.1:" + std::to_string(server->port());
  rawExchange(*server,
              "POST /api/plan HTTP/1.1\r\nHost: " + own + "\r\nX-Vorel-Token: " + server->token() +
                  "\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{\"target\": {\"ki",
              true);
  rawExchange(*server, "\x16\x03\x01 not http at all\r\n\r\n", true);
  rawExchange(*server, std::string(20000, 'A') + "\r\n\r\n");
  EXPECT_EQ(post(*server, "/api/plan", commandLineTarget()).status, 200);
}

TEST(ServeLimits, BodyOverTheUploadLimitIs413) {
  ServerProcess server({"--upload-limit", "0.01"});
  const Answer answer = post(server, "/api/upload?name=big.geojson", std::string(20000, ' '));
  EXPECT_EQ(answer.status, 413);
  EXPECT_EQ(post(server, "/api/upload?name=small.geojson", std::string(100, ' ')).status, 200);
  EXPECT_EQ(server.stop(), 0);
}

TEST(ServeLimits, PlanningPastTheTimeLimitIsCutOff) {
  ServerProcess server({"examples/county.geojson", "--ground", "5", "--time-limit", "0.000001"});
  const Answer answer = post(server, "/api/plan", R"({"parameters": {"lineSpacing": "5"}})");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_FALSE(answer.json().GetBool("ok", true));
  EXPECT_NE(answer.json().GetString("error").find("longer than"), std::string::npos) << answer.body;
  EXPECT_EQ(server.stop(), 0);
}

TEST(ServeCommandLine, UsageErrors) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"serve", "--listen", "nowhere"}, "--listen needs ADDRESS:PORT"},
      {{"serve", "--listen", "127.0.0.1:70000"}, "port from 0 to 65535"},
      {{"serve", "--out", "x.plan"}, "serve writes no files of its own"},
      {{"serve", "a", "b"}, "at most one TARGET"},
      {{"serve", "--time-limit", "0"}, "--time-limit needs a number of seconds"},
      {{"plan", "POINT (0 0)", "--listen", "127.0.0.1:0"}, "unknown option '--listen'"},
  };
  for (const Case& test : cases) {
    const e2e::Outcome outcome = runCli(test.arguments);
    EXPECT_EQ(outcome.status, 2) << test.message;
    EXPECT_NE(outcome.err.find(test.message), std::string::npos) << outcome.err;
  }
  const e2e::Outcome badDem = runCli({"serve", "--dem", "no-such-dem.tif"});
  EXPECT_EQ(badDem.status, 1);
  EXPECT_NE(badDem.err.find("no-such-dem.tif"), std::string::npos) << badDem.err;
}

}  // namespace
}  // namespace vorel::serve_test
