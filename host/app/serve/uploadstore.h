#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace vorel::app::serve {

// The files the page uploads, held in memory in GDAL's /vsimem/ file
// system, where the planner reads them as it reads any file. A file's name
// keeps only the upload's base name, in safe characters, so that GDAL picks
// the driver by its extension; a .zip is read through /vsizip/ (a
// Shapefile's parts, say). The store keeps the `capacity` latest uploads
// and removes the rest from memory; a file already opened by a plan stays
// readable until that plan closes it (GDAL's /vsimem/ holds it). Safe to use
// from several threads.
class UploadStore {
 public:
  explicit UploadStore(std::size_t capacity = 8);
  ~UploadStore();
  UploadStore(const UploadStore&) = delete;
  UploadStore& operator=(const UploadStore&) = delete;

  struct Upload {
    std::string id;
    std::string name;  // the base name kept
    std::string path;  // what the planner opens
  };

  // Keeps the bytes under the name the page gave (any folder in it
  // dropped). Throws RequestError (400) for a name without an extension,
  // and (422) for a file that may not be read as an upload
  // (targets/uploadreading.h: one that names other files or URLs, or
  // unpacks to too much).
  Upload add(const std::string& name, const std::string& bytes);

  // The upload with that id, or none (it was never made, or removed since).
  std::optional<Upload> find(const std::string& id) const;

 private:
  void removeFile(const Upload& upload);

  std::size_t capacity_;
  std::string root_;  // this store's own folder in /vsimem/
  mutable std::mutex mutex_;
  std::deque<Upload> uploads_;  // oldest first
  unsigned long long count_ = 0;
};

// A random hexadecimal text of `bytes` bytes from the system's random source.
std::string randomHex(std::size_t bytes);

}  // namespace vorel::app::serve
