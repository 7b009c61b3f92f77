#pragma once

#include <functional>
#include <string>
#include <utility>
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

  // Installs handlers for SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGABRT that remove
  // the temporary folder of every staging still open and then end the
  // process by the same signal, as its default action would (a shell sees
  // status 128 + the signal's number). The removal uses only
  // async-signal-safe calls, so it works while a writer is in the middle of
  // a file. Call once, before the first staging.
  static void removeStagedFilesOnSignals();

  // Throws UsageError, before any work, when `destination` cannot be
  // written: its folder is missing (the message says to create it), is not a
  // folder or may not be written, or the destination itself is a folder.
  static void checkWritable(const std::string& destination);

  // The path to write instead of `destination`: the same file name in the
  // temporary folder of the destination's folder. Everything a writer puts in
  // that folder (a shapefile's side files, say) is moved along with it.
  // Throws std::runtime_error when the folder cannot take a file.
  std::string stage(const std::string& destination);

  // Writes `text` as the staged file of `destination`, through the staged
  // writes' handler (output/stagedwrites.h): throws std::runtime_error,
  // naming the file, when a write, the flush, the sync to disk or the close
  // fails, or when the file on disk is not as long as the text.
  void writeFile(const std::string& destination, const std::string& text);

  // Runs `check` on every destination before it is staged, and on every
  // file a commit would move into place (a writer's side files included),
  // before any is moved: a check that throws (an output that is a file the
  // run reads, say) ends the run with nothing written.
  void checkDestinations(std::function<void(const std::string& destination)> check) { check_ = std::move(check); }

  // Moves every staged file to its destination folder, replacing files of the
  // same name, all or nothing. A replaced file keeps its permission bits.
  // First every destination is checked (not a folder, not another user's
  // file in a sticky folder) and every file to be replaced is kept aside (a
  // hard link, or a copy where links are refused); then `beforeMoving` runs,
  // when given, and nothing is moved if it throws. If a move fails, the files
  // already moved are taken back, the kept ones restored, and
  // std::runtime_error names the file that could not be replaced. The signals
  // above are held back while files are being moved.
  void commit(const std::function<void()>& beforeMoving = {});

 private:
  struct Area {
    std::string folder;     // the destinations' folder
    std::string temporary;  // the hidden folder inside it
  };

  const Area& areaFor(const std::string& folder);

  std::vector<Area> areas_;
  std::function<void(const std::string&)> check_;
};

}  // namespace vorel::app
