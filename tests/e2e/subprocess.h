#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vorel::e2e {

// What a finished program left behind.
struct Outcome {
  int status = -1;  // exit status; 128 + signal number when a signal ended it
  std::string out;  // standard output
  std::string err;  // standard error
};

struct RunOptions {
  // Variables set (or, with an empty value, removed) in the child's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // Gives the child a terminal as standard error, so that it draws what it
  // draws only for a person watching.
  bool errorIsTerminal = false;
  std::string workingDirectory;  // empty: this process's
  // A file the child writes its standard output to instead (e.g. /dev/full);
  // Outcome::out stays empty then.
  std::string standardOutput;
};

// Runs `program` with `arguments`, waits for it and collects its output.
// Throws std::runtime_error when the program cannot be started.
Outcome run(const std::string& program, const std::vector<std::string>& arguments,
            const RunOptions& options = {});

// The whole of a file as bytes; empty when it cannot be read.
std::string fileContents(const std::string& path);

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object ends.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

}  // namespace vorel::e2e
