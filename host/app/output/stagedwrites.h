#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class VSIFilesystemHandler;

namespace vorel::app {

// A GDAL virtual file system under /vsistaged/ through which outputs are
// written, so that a failed write is seen where it happens instead of by
// reading the file back. "/vsistaged/tmp/a.geojson" is the real file
// "/tmp/a.geojson": every call is passed through to it, and the handler keeps,
// per real file opened for writing, the size it must have (what was written)
// and the first failure: a short write, a failed flush, a failed fsync (each
// such file is synced to disk when it is closed) or a failed close. Drivers
// that ignore the results of their writes (GeoJSON, KML, GML and MapInfo do
// on a full disk) cannot lose them here. Files opened only for reading are
// handed the real file's handle as it is.
//
// Thread-safe: any number of files may be written at once, from any threads.
// What a handle sees is gathered when it closes (a failure at once), so a
// write costs no lock.
class StagedWrites {
 public:
  // What the handler saw of one real file opened for writing.
  struct Record {
    int openHandles = 0;     // handles not closed yet
    std::uint64_t size = 0;  // the size the file must have: what was written
    std::string failure;     // the first failure's reason and where it came; empty when none
  };

  // The name under which GDAL writes the real file `path` (absolute)
  // through the handler. Installs the handler on first use.
  static std::string throughHandler(const std::string& path);

  // Installs the handler, once. GDAL's list of file systems takes no lock,
  // so a program that writes from several threads installs it before they
  // start (throughHandler() installs it too, on first use).
  static void install();

  // Hands over, and forgets, what the handler saw of every real file under
  // `folder`, at any depth, since the last call for it, by file path.
  static std::vector<std::pair<std::string, Record>> takeIn(const std::string& folder);

  // Throws std::runtime_error, "cannot write 'NAME': ...", naming the real
  // file `path` by its name, unless `record` shows it whole: no failure, no
  // handle left open, and its size on disk what was written (a file no
  // longer there is let be: a driver's own temporary file).
  static void requireWhole(const std::string& path, const Record& record);

  // A real file under `folder`, at any depth, with a failure on record,
  // forgetting nothing; empty when there is none.
  static std::string firstFailureIn(const std::string& folder);

  // Forgets every file under the real folder `folder`, at any depth.
  static void forgetUnder(const std::string& folder);

  // Every failure the handler has recorded since the process started, so
  // that a writer can stop at the first one without asking per file.
  static std::uint64_t failureCount();

  // The file system the handler passes calls to: GDAL's local one unless a
  // test puts another in its place (one that fails on purpose, say). Null
  // restores the local one. Not to be changed while a file is open.
  static void passThroughTo(VSIFilesystemHandler* realFiles);
};

}  // namespace vorel::app
