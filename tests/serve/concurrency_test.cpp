// Many requests at once: each is planned through the pipeline on its own
// thread of the server, and each gets the one route the request asks for.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apiclient.h"
#include "serverprocess.h"

namespace vorel::serve_test {
namespace {

TEST(ServeConcurrency, TwoHundredRequestsAtOnce) {
  ServerProcess server({"examples/meadow.geojson", "--altitude", "540"});
  // Two spacings, so that a plan answered with another request's
  // parameters shows.
  std::vector<std::string> expected(2);
  for (int k = 0; k < 2; ++k) {
    const Answer answer =
        post(server, "/api/plan", R"({"parameters": {"lineSpacing": ")" + std::to_string(20 + 15 * k) + "\"}}");
    ASSERT_EQ(answer.status, 200);
    expected[k] = answer.json().GetArray("route").Format(CPLJSONObject::PrettyFormat::Plain);
  }
  ASSERT_NE(expected[0], expected[1]);

  constexpr int kRequests = 200;
  std::vector<std::thread> clients;
  std::vector<std::string> routes(kRequests);
  std::vector<int> statuses(kRequests, 0);
  std::atomic<int> ready{0};
  for (int i = 0; i < kRequests; ++i) {
    clients.emplace_back([&, i] {
      ++ready;
      while (ready.load() < kRequests) std::this_thread::yield();
      const Answer answer =
          post(server, "/api/plan", R"({"parameters": {"lineSpacing": ")" + std::to_string(20 + 15 * (i % 2)) + "\"}}");
      statuses[i] = answer.status;
      if (answer.status == 200) routes[i] = answer.json().GetArray("route").Format(CPLJSONObject::PrettyFormat::Plain);
    });
  }
  for (std::thread& client : clients) client.join();
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_EQ(statuses[i], 200) << "request " << i;
    EXPECT_EQ(routes[i], expected[i % 2]) << "request " << i;
  }
  EXPECT_EQ(server.stop(), 0);
}

// A plan request sent on a connection of its own, left open until close().
class OpenRequest {
 public:
  OpenRequest(const ServerProcess& server, const std::string& body, const std::string& session) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.port()));
    inet_pton(AF_INET, server.host().c_str(), &address.sin_addr);
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    const std::string request = "POST /api/plan HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                "\r\nX-Vorel-Token: " + server.token() + "\r\nX-Vorel-Session: " + session +
                                "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    sent_ = ::send(socket_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  }
  ~OpenRequest() { close(); }
  bool sent() const { return sent_; }
  void close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
  }
  // The status line of the answer, waiting at most `seconds`.
  std::string statusLine(int seconds) {
    std::string received;
    timeval wait{seconds, 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buffer[4096];
    while (received.find("\r\n") == std::string::npos) {
      const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
    }
    return received.substr(0, received.find("\r\n"));
  }

 private:
  int socket_ = -1;
  bool sent_ = false;
};

// The server's own counters, once no plan runs any more (at most 20 s).
CPLJSONObject statusWhenIdle(const ServerProcess& server) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const Answer status = get(server, "/api/status");
    if (status.status == 200 && status.json().GetLong("plansRunning", -1) == 0) return status.json();
    if (std::chrono::steady_clock::now() > until) return status.status == 200 ? status.json() : CPLJSONObject();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A plan that takes seconds: the county at 30 cm between lines.
const char* const kLongPlan = R"({"parameters": {"lineSpacing": "0.3"}})";

// A plan whose page leaves mid-way, and one that a newer plan of its session
// replaces, are cut short, by the server's own count. The plan alone runs for
// over ten seconds; the bound only tells a plan cut short from one run to its
// end, since a loaded machine or a sanitizer's build stretches the stop
// itself (a quiet machine stops in well under a second).
constexpr double kCutShortMs = 5000.0;

TEST(ServeCancellation, AbandonedAndReplacedPlansAreCutShort) {
  ServerProcess server({"examples/county.geojson", "--ground", "5", "--max-points", "100000000"});
  {
    OpenRequest abandoned(server, kLongPlan, "page-1");
    ASSERT_TRUE(abandoned.sent());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(get(server, "/api/status").json().GetLong("plansRunning"), 1) << "the plan is under way";
    abandoned.close();
  }
  CPLJSONObject status = statusWhenIdle(server);
  EXPECT_EQ(status.GetLong("plansCancelled"), 1) << status.Format(CPLJSONObject::PrettyFormat::Plain);
  EXPECT_LT(status.GetDouble("slowestStopMs", 1e9), kCutShortMs);

  // The newer plan of the session is answered; the older one is told it
  // was replaced.
  OpenRequest older(server, kLongPlan, "page-2");
  ASSERT_TRUE(older.sent());
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const Answer newer = post(server, "/api/plan", R"({"parameters": {"lineSpacing": "500"}})", {{"X-Vorel-Session", "page-2"}});
  EXPECT_EQ(newer.status, 200);
  EXPECT_TRUE(newer.json().GetBool("ok")) << newer.body;
  EXPECT_EQ(older.statusLine(20).rfind("HTTP/1.1 409", 0), 0u);
  status = statusWhenIdle(server);
  EXPECT_EQ(status.GetLong("plansCancelled"), 2);
  EXPECT_LT(status.GetDouble("slowestStopMs", 1e9), kCutShortMs);
  EXPECT_EQ(server.stop(), 0);
}

// SIGTERM in the middle of a long plan ends the server at once, with
// status 0, the plan cut short.
TEST(ServeCancellation, SigtermDuringAPlanEndsTheServerAtOnce) {
  ServerProcess server({"examples/county.geojson", "--ground", "5", "--max-points", "100000000"});
  OpenRequest planning(server, kLongPlan, "page");
  ASSERT_TRUE(planning.sent());
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(server.stop(), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  // The server's own stop is the second the other test counts; this bound
  // is generous for a sanitizer's build on a machine loaded by a whole
  // test suite, and the plan alone takes several seconds.
  EXPECT_LT(seconds, 3.0);
}

}  // namespace
}  // namespace vorel::serve_test
