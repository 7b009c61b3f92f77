#include "subprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace vorel::e2e {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> childEnvironment(const RunOptions& options) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable(*entry);
    const std::string name = variable.substr(0, variable.find('='));
    const bool replaced = std::any_of(options.environment.begin(), options.environment.end(),
                                      [&](const auto& change) { return change.first == name; });
    if (!replaced) variables.push_back(variable);
  }
  for (const auto& [name, value] : options.environment)
    if (!value.empty()) variables.push_back(name + "=" + value);
  return variables;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// The terminal the child writes its standard error to; what it writes is
// read back from the controlling side.
class Terminal {
 public:
  Terminal() {
    control_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (control_ < 0 || grantpt(control_) != 0 || unlockpt(control_) != 0)
      throw std::runtime_error(std::string("cannot open a terminal: ") + std::strerror(errno));
    name_ = ptsname(control_);
  }
  ~Terminal() {
    if (control_ >= 0) close(control_);
  }
  const std::string& name() const { return name_; }

  // Everything written so far; the child has ended, so a read that finds
  // nothing ends the text.
  std::string drain() const {
    std::string text;
    char buffer[4096];
    const int flags = fcntl(control_, F_GETFL);
    fcntl(control_, F_SETFL, flags | O_NONBLOCK);
    for (;;) {
      const ssize_t count = read(control_, buffer, sizeof buffer);
      if (count <= 0) break;
      text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
  }

 private:
  int control_ = -1;
  std::string name_;
};

}  // namespace

std::string fileContents(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

Outcome run(const std::string& program, const std::vector<std::string>& arguments,
            const RunOptions& options) {
  TemporaryFolder capture;
  const std::string outPath = capture / "stdout";
  const std::string errPath = capture / "stderr";
  std::optional<Terminal> terminal;
  if (options.errorIsTerminal) terminal.emplace();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const bool captured = options.standardOutput.empty();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                   captured ? outPath.c_str() : options.standardOutput.c_str(),
                                   captured ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                   terminal ? terminal->name().c_str() : errPath.c_str(),
                                   terminal ? O_RDWR | O_NOCTTY : O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

  std::vector<std::string> argumentTexts{program};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environmentTexts = childEnvironment(options);
  std::vector<char*> argv = pointers(argumentTexts);
  std::vector<char*> envp = pointers(environmentTexts);

  pid_t child = 0;
  const int error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));

  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  }
  Outcome outcome;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (captured) outcome.out = fileContents(outPath);
  outcome.err = terminal ? terminal->drain() : fileContents(errPath);
  return outcome;
}

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (fs::temp_directory_path() / "vorel-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::vector<std::string> TemporaryFolder::entries() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vorel::e2e
