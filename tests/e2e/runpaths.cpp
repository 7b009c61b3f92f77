#include "runpaths.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "subprocess.h"

namespace vorel::e2e {
namespace {

namespace fs = std::filesystem;

bool isElf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  char magic[4] = {};
  return file.read(magic, 4) && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

bool safeEntry(const std::string& entry) {
  return !entry.empty() && (entry[0] == '/' || entry.rfind("$ORIGIN", 0) == 0 ||
                            entry.rfind("${ORIGIN}", 0) == 0);
}

// The bracketed lists of readelf's "Library rpath: [...]" and
// "Library runpath: [...]" lines.
std::vector<std::string> runPathLists(const std::string& dynamicSection) {
  std::vector<std::string> lists;
  std::istringstream lines(dynamicSection);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(RPATH)") == std::string::npos && line.find("(RUNPATH)") == std::string::npos) continue;
    const std::size_t open = line.find('[');
    const std::size_t close = line.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open)
      throw std::runtime_error("unexpected readelf line: " + line);
    lists.push_back(line.substr(open + 1, close - open - 1));
  }
  return lists;
}

bool allSafe(const std::string& list) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = list.find(':', start);
    if (!safeEntry(list.substr(start, colon - start))) return false;
    if (colon == std::string::npos) return true;
    start = colon + 1;
  }
}

}  // namespace

std::vector<UnsafeRunPath> unsafeRunPaths(const std::string& folder, int& elfFiles) {
  elfFiles = 0;
  std::vector<UnsafeRunPath> unsafe;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.is_symlink() || !isElf(entry.path())) continue;
    ++elfFiles;
    const Outcome readelf = run(VOREL_READELF, {"-d", "-W", entry.path().string()});
    if (readelf.status != 0)
      throw std::runtime_error("readelf -d " + entry.path().string() + " failed: " + readelf.err);
    for (const std::string& list : runPathLists(readelf.out))
      if (!allSafe(list)) unsafe.push_back({entry.path().string(), list});
  }
  return unsafe;
}

}  // namespace vorel::e2e
