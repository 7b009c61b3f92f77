#include "serverprocess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <stdexcept>

namespace vorel::serve_test {

ServerProcess::ServerProcess(const std::vector<std::string>& arguments) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv = {VOREL_HOST, "serve"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    if (chdir(VOREL_SOURCE_DIR) != 0) _exit(127);
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  close(out[1]);
  std::string printed;
  const std::regex pattern(R"(http://([0-9.]+):([0-9]+)/\?token=([0-9a-f]+))");
  std::smatch match;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::regex_search(printed, match, pattern)) {
    pollfd ready{out[0], POLLIN, 0};
    if (std::chrono::steady_clock::now() > until || poll(&ready, 1, 1000) < 0) break;
    if (!(ready.revents & (POLLIN | POLLHUP))) continue;
    char buffer[512];
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    printed.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  if (match.empty()) {
    stop();
    throw std::runtime_error("vorel-host serve printed no URL: '" + printed + "'");
  }
  url_ = match[0];
  host_ = match[1];
  port_ = std::stoi(match[2]);
  token_ = match[3];
}

int ServerProcess::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
  }
  return status_;
}

ServerProcess::~ServerProcess() { stop(); }

}  // namespace vorel::serve_test
