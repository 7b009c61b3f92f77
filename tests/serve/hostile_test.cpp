// vorel-host under hostile and careless use: uploads that name other files
// or URLs or unpack to gigabytes, requests that try to raise the server's
// bounds, clients that trickle their headers, and command lines whose
// outputs would replace their inputs. Each case asserts the status, the
// message, and that nothing was fetched, overwritten or left behind.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <gtest/gtest.h>

#include "apiclient.h"
#include "serverprocess.h"
#include "subprocess.h"

namespace vorel::serve_test {
namespace {

namespace fs = std::filesystem;

// A loopback port that counts the connections made to it: what an upload
// would make the server fetch lands here.
class Tripwire {
 public:
  Tripwire() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(socket_, 16);
    thread_ = std::thread([this] {
      while (!done_) {
        pollfd ready{socket_, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        const int client = ::accept(socket_, nullptr, nullptr);
        if (client >= 0) {
          ++connections_;
          ::close(client);
        }
      }
    });
  }
  ~Tripwire() {
    done_ = true;
    thread_.join();
    ::close(socket_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int connections() const { return connections_; }

 private:
  int socket_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

std::string readAll(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

// A zip holding one file of `size` spaces, packed by GDAL's zip writer.
std::string zipOfSpaces(const std::string& inside, std::size_t size) {
  const std::string name = "/vsimem/hostile-test-bomb.zip";
  void* zip = CPLCreateZip(name.c_str(), nullptr);
  CPLCreateFileInZip(zip, inside.c_str(), nullptr);
  const std::string chunk(1 << 20, ' ');
  for (std::size_t written = 0; written < size; written += chunk.size())
    CPLWriteFileInZip(zip, chunk.data(), static_cast<int>(chunk.size()));
  CPLCloseFileInZip(zip);
  CPLCloseZip(zip);
  vsi_l_offset length = 0;
  GByte* bytes = VSIGetMemFileBuffer(name.c_str(), &length, FALSE);
  std::string packed(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  VSIUnlink(name.c_str());
  return packed;
}

const char* const kSquare = "[[[11.2790,47.9052],[11.2830,47.9052],[11.2830,47.9070],[11.2790,47.9070],[11.2790,47.9052]]]";

std::string geoJsonWithCrs(const std::string& crs) {
  return R"({"type": "FeatureCollection", "crs": )" + crs +
         R"(, "features": [{"type": "Feature", "properties": {}, "geometry": {"type": "Polygon", "coordinates": )" +
         kSquare + "}}]}";
}

TEST(ServeHostile, UploadsAndRequestsThatReachBeyondThemselves) {
  const Tripwire tripwire;
  const fs::path folder = fs::temp_directory_path() / ("vorel-hostile-" + std::to_string(getpid()));
  fs::create_directories(folder);
  // A file of this machine an upload might try to have read.
  const std::string secret = (folder / "secret.csv").string();
  std::ofstream(secret) << "WKT\n\"POLYGON ((0 0, 1000 0, 1000 1000, 0 1000, 0 0))\"\n";

  ServerProcess server({"examples/field.geojson"});
  struct Case {
    std::string what;
    std::string path;
    std::string body;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a VRT naming a local file", "/api/upload?name=layer.vrt",
       "<OGRVRTDataSource><OGRVRTLayer name=\"secret\"><SrcDataSource>" + secret +
           "</SrcDataSource></OGRVRTLayer></OGRVRTDataSource>",
       422, "not a file an upload may be"},
      {"a VRT naming a local file, called GeoJSON", "/api/upload?name=layer.geojson",
       "<OGRVRTDataSource><OGRVRTLayer name=\"secret\"><SrcDataSource>" + secret +
           "</SrcDataSource></OGRVRTLayer></OGRVRTDataSource>",
       422, "not a file an upload may be"},
      {"a VRT naming a URL", "/api/upload?name=remote.vrt",
       "<OGRVRTDataSource><OGRVRTLayer name=\"remote\"><SrcDataSource>/vsicurl/" + tripwire.url("/x.geojson") +
           "</SrcDataSource></OGRVRTLayer></OGRVRTDataSource>",
       422, "not a file an upload may be"},
      {"a GeoJSON whose CRS is a link", "/api/upload?name=linked.geojson",
       geoJsonWithCrs(R"({"type": "link", "properties": {"href": ")" + tripwire.url("/crs.wkt") +
                      R"(", "type": "ogcwkt"}})"),
       422, "names a file or a URL"},
      {"a GeoJSON whose CRS names a grid file", "/api/upload?name=grid.geojson",
       geoJsonWithCrs(R"({"type": "name", "properties": {"name": "+proj=longlat +datum=WGS84 +nadgrids=/etc/passwd"}})"),
       422, "+nadgrids=/etc/passwd"},
      {"a zip of 64 MB of KML", "/api/upload?name=bomb.zip", zipOfSpaces("doc.kml", 64u << 20), 422, "unpacks to"},
      {"a request's CRS naming a grid file", "/api/plan",
       R"({"options": {"srs": "+proj=longlat +datum=WGS84 +nadgrids=/etc/passwd"}})", 400, "names no file"},
      {"a value cut short by a NUL", "/api/plan", R"({"parameters": {"lineSpacing": "20\u0000abc"}})", 400,
       "the request holds a control character"},
      {"a request's CRS naming a geoid file", "/api/plan",
       R"({"options": {"srs": "+proj=longlat +datum=WGS84 +geoidgrids=/etc/shadow +vunits=m"}})", 400,
       "names no file"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const Answer answer = post(server, test.path, test.body);
    EXPECT_EQ(answer.status, test.status) << answer.body;
    EXPECT_NE(answer.body.find(test.message), std::string::npos) << answer.body;
  }
  EXPECT_EQ(tripwire.connections(), 0) << "the server fetched what an upload named";

  // A request may lower the server's bound on a plan, never raise it; the
  // messages repeat what was typed.
  for (const std::string asked : {"2000000", "123456789012345678901234567890"}) {
    const Answer raised = post(server, "/api/plan", R"({"parameters": {"maxPoints": ")" + asked + "\"}}");
    ASSERT_EQ(raised.status, 200);
    EXPECT_FALSE(raised.json().GetBool("ok", true));
    EXPECT_NE(raised.json().GetObj("fields").GetString("parameters.maxPoints").find("'" + asked + "'"),
              std::string::npos)
        << raised.body;
  }
  const Answer raised = post(server, "/api/plan", R"({"parameters": {"maxPoints": "2000000"}})");
  EXPECT_NE(raised.body.find("at most 1000000 route points"), std::string::npos) << raised.body;
  const Answer lowered = post(server, "/api/plan", R"({"parameters": {"maxPoints": "5", "lineSpacing": "2"}})");
  EXPECT_FALSE(lowered.json().GetBool("ok", true)) << "5 points cannot plan the field at 2 m";

  // A POST's token comes in its header, never in its URL.
  const Answer inUrl = post(server, "/api/plan?token=" + server.token(), "{}", {}, false);
  EXPECT_EQ(inUrl.status, 403);

  // A preview plans without the mission options and says so.
  const Answer preview = post(server, "/api/plan", R"({"options": {"home": "9.0,47.8534", "takeoff": "30"}})");
  ASSERT_EQ(preview.status, 200);
  EXPECT_TRUE(preview.json().GetBool("ok")) << preview.body;
  EXPECT_NE(preview.body.find("apply to the missions you download"), std::string::npos) << preview.body;
  // A mission download still flies from that home.
  const Answer mission =
      post(server, "/api/download", R"({"options": {"home": "9.0,47.8534", "takeoff": "30"}, "parameters": {"height": "40"}, "format": "plan"})");
  EXPECT_EQ(mission.status, 200) << mission.body;
  EXPECT_NE(mission.body.find("47.8534"), std::string::npos);

  // A long upload name keeps its extension.
  const std::string longName(150, 'f');
  const Answer named = post(server, "/api/upload?name=" + longName + ".geojson",
                            geoJsonWithCrs(R"({"type": "name", "properties": {"name": "urn:ogc:def:crs:OGC:1.3:CRS84"}})"));
  ASSERT_EQ(named.status, 200) << named.body;
  const std::string kept = named.json().GetString("name");
  EXPECT_LE(kept.size(), 100u);
  EXPECT_EQ(kept.substr(kept.size() - 8), ".geojson");

  EXPECT_EQ(server.stop(), 0);
  EXPECT_EQ(readAll(secret), "WKT\n\"POLYGON ((0 0, 1000 0, 1000 1000, 0 1000, 0 0))\"\n");
  fs::remove_all(folder);
}

// A connection that sends a header line every second is cut off at the
// request's deadline however long each read waits, and forty of them do not
// keep the page from being served meanwhile.
TEST(ServeHostile, SlowClientsAreCutOffAndDoNotLockOthersOut) {
  ServerProcess server({"examples/field.geojson"});
  std::atomic<bool> stop{false};
  std::atomic<int> cutOff{0};
  std::vector<std::thread> trickles;
  for (int i = 0; i < 40; ++i)
    trickles.emplace_back([&] {
      const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(server.port()));
      inet_pton(AF_INET, server.host().c_str(), &address.sin_addr);
      if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
      const std::string start = "GET /api/session HTTP/1.1\r\n";
      ::send(socket, start.data(), start.size(), MSG_NOSIGNAL);
      const auto began = std::chrono::steady_clock::now();
      for (int line = 0; !stop && std::chrono::steady_clock::now() - began < std::chrono::seconds(20); ++line) {
        const std::string header = "X-Slow-" + std::to_string(line) + ": 1\r\n";
        // The server answering, closing, or refusing more: cut off.
        pollfd ready{socket, POLLIN, 0};
        if (::send(socket, header.data(), header.size(), MSG_NOSIGNAL) < 0 || ::poll(&ready, 1, 1000) > 0) {
          if (std::chrono::steady_clock::now() - began < std::chrono::seconds(15)) ++cutOff;
          break;
        }
      }
      ::close(socket);
    });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Answer session = get(server, "/api/session");
  EXPECT_EQ(session.status, 200);
  const Answer plan = post(server, "/api/plan", R"({"parameters": {"lineSpacing": "30"}})");
  EXPECT_EQ(plan.status, 200);
  for (std::thread& trickle : trickles) trickle.join();
  stop = true;
  EXPECT_EQ(cutOff.load(), 40) << "every trickling connection is cut off by the request's deadline, within 15 s";
  EXPECT_EQ(server.stop(), 0);
}

e2e::Outcome runIn(const fs::path& folder, const std::vector<std::string>& arguments) {
  e2e::RunOptions options;
  options.workingDirectory = folder.string();
  return e2e::run(VOREL_HOST, arguments, options);
}

std::vector<std::string> folderListing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Outputs that would replace an input, by their own name, a side file's or
// a flight's NAME-k: refused with status 2, every file as it was, nothing
// added.
TEST(HostileCommands, OutputsThatWouldReplaceAnInputAreRefused) {
  const fs::path folder = fs::temp_directory_path() / ("vorel-hostile-cli-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string field = std::string("WKT,name\n\"POLYGON ((11.2787 47.9050, 11.2840 47.9050, 11.2840 47.9080, ") +
                            "11.2787 47.9080, 11.2787 47.9050))\",field\n";
  const std::string zone = geoJsonWithCrs(R"({"type": "name", "properties": {"name": "urn:ogc:def:crs:OGC:1.3:CRS84"}})");
  std::ofstream(folder / "p-1.csv") << field;
  std::ofstream(folder / "field.csv") << field;
  std::ofstream(folder / "zones.geojson") << zone;
  std::ofstream(folder / "z_route.geojson") << zone;
  const std::vector<std::string> before = folderListing(folder);
  const std::vector<std::string> common = {"--srs", "EPSG:4326", "--ground", "500", "--param", "lineSpacing=30"};
  struct Case {
    std::string what;
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"--out is the zones file", {"plan", "field.csv", "--avoid", "zones.geojson", "--out", "zones.geojson"},
       "is a file of the zones to avoid 'zones.geojson'"},
      {"--out's route side file is the zones file",
       {"plan", "field.csv", "--avoid", "z_route.geojson", "--out", "z.geojson"},
       "'z_route.geojson' is a file of the zones to avoid"},
      {"a flight's NAME-1 is the target",
       {"plan", "p-1.csv", "--param", "height=40", "--param", "maxFlightDistance=3000", "--out", "p.csv", "--format",
        "litchi"},
       "'p-1.csv' is a file of the target 'p-1.csv'"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::vector<std::string> arguments = test.arguments;
    arguments.insert(arguments.end(), common.begin(), common.end());
    const e2e::Outcome outcome = runIn(folder, arguments);
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_NE(outcome.err.find(test.message), std::string::npos) << outcome.err;
    EXPECT_EQ(folderListing(folder), before) << "nothing written, nothing left behind";
    EXPECT_EQ(readAll((folder / "p-1.csv").string()), field);
    EXPECT_EQ(readAll((folder / "zones.geojson").string()), zone);
    EXPECT_EQ(readAll((folder / "z_route.geojson").string()), zone);
  }
  fs::remove_all(folder);
}

// A staging folder that a killed run left is removed by the next run that
// stages in that folder; one whose maker lives is left alone.
TEST(HostileCommands, StagingFoldersOfKilledRunsAreRemoved) {
  const fs::path folder = fs::temp_directory_path() / ("vorel-stale-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  // A process id above the kernel's largest is no live process's.
  const fs::path killed = folder / ".vorel-host-4194399-aB3dEf";
  const fs::path unnamed = folder / ".vorel-host-Zx81Qa";
  const fs::path live = folder / (".vorel-host-" + std::to_string(getpid()) + "-Qw12Er");
  for (const fs::path& stale : {killed, unnamed, live}) {
    fs::create_directories(stale);
    std::ofstream(stale / "route.gpkg") << std::string(4096, 'x');
  }
  // The unnamed one is older than any live vorel-host.
  const timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, unnamed.c_str(), old, 0), 0);
  const e2e::Outcome outcome = runIn(folder, {"plan", "POLYGON ((0 0, 100 0, 100 100, 0 100, 0 0))", "--ground", "0",
                                              "--param", "lineSpacing=20", "--out", "route.geojson", "--quiet"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_FALSE(fs::exists(unnamed));
  EXPECT_TRUE(fs::exists(live / "route.gpkg"));
  EXPECT_TRUE(fs::exists(folder / "route.geojson"));
  fs::remove_all(folder);
}

TEST(HostileCommands, ServeLimitsOutOfRangeSayWhatTheyTake) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"serve", "--upload-limit", "1e9"}, "--upload-limit takes at most 4096 megabytes, not '1e9'"},
      {{"serve", "--time-limit", "1e308"}, "--time-limit takes at most 86400 seconds, not '1e308'"},
      {{"serve", "--max-points", "0"}, "--max-points needs a number of route points greater than 0"},
      {{"serve", "--max-points", "2.5"}, "--max-points needs a whole number of route points, not '2.5'"},
  };
  for (const Case& test : cases) {
    const e2e::Outcome outcome = runIn(VOREL_SOURCE_DIR, test.arguments);
    EXPECT_EQ(outcome.status, 2) << test.message;
    EXPECT_NE(outcome.err.find(test.message), std::string::npos) << outcome.err;
  }
}

}  // namespace
}  // namespace vorel::serve_test
