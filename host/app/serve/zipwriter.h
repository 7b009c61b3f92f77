#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace vorel::app::serve {

// A zip archive of whole files held in memory, each entry stored as it is
// (the files are small; a mission reader opens them without inflating) and
// dated `when` (local time, as zip's MS-DOS dates are), so that every unzip
// shows a real date.
std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& entries, std::time_t when);

}  // namespace vorel::app::serve
