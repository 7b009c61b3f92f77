#include "outputstaging.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace vorel::app {
namespace {

namespace fs = std::filesystem;

}  // namespace

OutputStaging::~OutputStaging() {
  for (const Area& area : areas_) {
    std::error_code ignored;  // a destructor cannot report; the folder is ours and hidden
    fs::remove_all(area.temporary, ignored);
  }
}

const OutputStaging::Area& OutputStaging::areaFor(const std::string& folder) {
  for (const Area& area : areas_)
    if (area.folder == folder) return area;

  // Everything that may throw comes before the folder exists, so a folder
  // made is always recorded and later removed.
  Area area{folder, (fs::path(folder) / ".vorel-host-XXXXXX").string()};
  areas_.reserve(areas_.size() + 1);
  if (mkdtemp(area.temporary.data()) == nullptr) {
    const int error = errno;
    throw std::runtime_error("cannot write in '" + folder + "': " + std::strerror(error));
  }
  areas_.push_back(std::move(area));
  return areas_.back();
}

std::string OutputStaging::stage(const std::string& destination) {
  const fs::path path(destination);
  if (path.filename().empty() || fs::is_directory(path))
    throw std::runtime_error("'" + destination + "' is a folder, not a file name");
  const fs::path parent = path.parent_path();
  const std::string folder = fs::absolute(parent.empty() ? fs::path(".") : parent).lexically_normal().string();
  return (fs::path(areaFor(folder).temporary) / path.filename()).string();
}

void OutputStaging::commit() {
  std::vector<fs::path> moved;
  try {
    for (const Area& area : areas_) {
      for (const fs::directory_entry& entry : fs::directory_iterator(area.temporary)) {
        const fs::path target = fs::path(area.folder) / entry.path().filename();
        moved.reserve(moved.size() + 1);  // so that a file moved is always recorded
        fs::rename(entry.path(), target);
        moved.push_back(target);
      }
    }
  } catch (...) {
    std::error_code ignored;  // the failure being rethrown is the one to report
    for (const fs::path& path : moved) fs::remove(path, ignored);
    throw;
  }
}

}  // namespace vorel::app
