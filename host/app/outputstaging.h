#pragma once

#include <string>
#include <vector>

namespace vorel::app {

// Output files written first under a hidden temporary folder beside their
// destination and moved into place together by commit(). Until then nothing
// exists at any destination; whatever is not committed is removed when the
// staging ends, so a failed run leaves no partial file behind.
class OutputStaging {
 public:
  OutputStaging() = default;
  ~OutputStaging();

  OutputStaging(const OutputStaging&) = delete;
  OutputStaging& operator=(const OutputStaging&) = delete;

  // The path to write instead of `destination`: the same file name in the
  // temporary folder of the destination's folder. Everything a writer puts in
  // that folder (a shapefile's side files, say) is moved along with it.
  // Throws std::runtime_error when the folder cannot take a file.
  std::string stage(const std::string& destination);

  // Moves every staged file to its destination folder, replacing files of the
  // same name. If a move fails, the files already moved are removed again and
  // the failure (a std::filesystem::filesystem_error) is rethrown.
  void commit();

 private:
  struct Area {
    std::string folder;     // the destinations' folder
    std::string temporary;  // the hidden folder inside it
  };

  const Area& areaFor(const std::string& folder);

  std::vector<Area> areas_;
};

}  // namespace vorel::app
