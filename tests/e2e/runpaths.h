#pragma once

#include <string>
#include <vector>

namespace vorel::e2e {

// A run-path entry of an ELF file that would let the loader search a folder
// that depends on where the program runs from: an empty entry (the current
// folder) or a relative one. "$ORIGIN"-based and absolute entries are fine.
struct UnsafeRunPath {
  std::string file;
  std::string entries;  // the whole RPATH or RUNPATH as readelf prints it
};

// Every ELF file under `folder` (recursively) whose RPATH or RUNPATH has an
// unsafe entry, read with binutils' readelf. Throws std::runtime_error when
// readelf cannot be run. `elfFiles` receives the number of ELF files read.
std::vector<UnsafeRunPath> unsafeRunPaths(const std::string& folder, int& elfFiles);

}  // namespace vorel::e2e
