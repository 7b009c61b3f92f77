// Many requests at once: each is planned through the pipeline on its own
// thread of the server, and each gets the one route the request asks for.

#include <atomic>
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

}  // namespace
}  // namespace vorel::serve_test
