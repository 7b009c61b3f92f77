#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vorel::serve_test {

// vorel-host serve running as a user starts it, in the examples' folder's
// parent (the source tree), with the URL it printed. The destructor stops it
// with SIGTERM and records how it ended.
class ServerProcess {
 public:
  explicit ServerProcess(const std::vector<std::string>& arguments);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  const std::string& url() const { return url_; }
  const std::string& host() const { return host_; }  // 127.0.0.1
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // SIGTERM, then the exit status (128 + signal when one ended it).
  int stop();

 private:
  pid_t pid_ = -1;
  std::string url_;
  std::string host_;
  int port_ = 0;
  std::string token_;
  int status_ = -1;
};

}  // namespace vorel::serve_test
