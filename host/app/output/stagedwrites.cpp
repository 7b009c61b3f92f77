#include "output/stagedwrites.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <cpl_vsi.h>
#include <cpl_vsi_virtual.h>

namespace vorel::app {
namespace {

// A staged name is the prefix followed by the real file's absolute path.
constexpr char kPrefix[] = "/vsistaged";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;

// Never destroyed: GDAL owns the handler and may call it while statics are
// being torn down.
struct Ledger {
  std::mutex mutex;
  std::unordered_map<std::string, StagedWrites::Record> records;  // by real path
  std::atomic<std::uint64_t> failures{0};
  std::atomic<VSIFilesystemHandler*> realFiles{nullptr};
};

Ledger& ledger() {
  static Ledger* const instance = new Ledger;
  return *instance;
}

VSIFilesystemHandler& realFiles() {
  VSIFilesystemHandler* chosen = ledger().realFiles.load();
  return chosen != nullptr ? *chosen : *VSIFileManager::GetHandler("/");
}

std::string realPathOf(const char* name) { return std::string(name + kPrefixLength); }

std::string reason(int error, const char* whenNone) { return error != 0 ? std::strerror(error) : whenNone; }

// Records the first failure of the file at `path`.
void recordFailure(const std::string& path, std::string failure) {
  Ledger& shared = ledger();
  shared.failures.fetch_add(1, std::memory_order_relaxed);
  const std::lock_guard<std::mutex> lock(shared.mutex);
  StagedWrites::Record& record = shared.records[path];
  if (record.failure.empty()) record.failure = std::move(failure);
}

// A real file opened for writing. Tracks its own offset and the furthest
// byte written, and hands them to the ledger when it closes.
class StagedFileHandle final : public VSIVirtualHandle {
 public:
  StagedFileHandle(VSIVirtualHandle* real, std::string path, std::uint64_t offset, std::uint64_t extent,
                   bool truncated)
      : real_(real), path_(std::move(path)), offset_(offset), extent_(extent), truncated_(truncated) {}

  ~StagedFileHandle() override {
    if (real_ != nullptr) Close();
  }

  StagedFileHandle(const StagedFileHandle&) = delete;
  StagedFileHandle& operator=(const StagedFileHandle&) = delete;

  int Seek(vsi_l_offset offset, int whence) override {
    const int result = real_->Seek(offset, whence);
    offset_ = real_->Tell();
    return result;
  }

  vsi_l_offset Tell() override { return offset_; }

  size_t Read(void* buffer, size_t size, size_t count) override {
    const size_t read = real_->Read(buffer, size, count);
    if (read == count)
      offset_ += static_cast<std::uint64_t>(size) * count;
    else
      offset_ = real_->Tell();
    return read;
  }

  int ReadMultiRange(int ranges, void** data, const vsi_l_offset* offsets, const size_t* sizes) override {
    const int result = real_->ReadMultiRange(ranges, data, offsets, sizes);
    offset_ = real_->Tell();
    return result;
  }

  size_t Write(const void* buffer, size_t size, size_t count) override {
    errno = 0;
    const size_t written = real_->Write(buffer, size, count);
    if (written == count) {
      offset_ += static_cast<std::uint64_t>(size) * count;
    } else {
      fail(reason(errno, "a write was cut short"), "");
      offset_ = real_->Tell();
    }
    extent_ = std::max(extent_, offset_);
    return written;
  }

  int Eof() override { return real_->Eof(); }

  int Flush() override {
    errno = 0;
    const int result = real_->Flush();
    if (result != 0) fail(reason(errno, "a flush failed"), " (when it was flushed)");
    return result;
  }

  int Truncate(vsi_l_offset size) override {
    errno = 0;
    const int result = real_->Truncate(size);
    if (result != 0) {
      fail(reason(errno, "it could not be cut to size"), " (when it was cut to size)");
      return result;
    }
    extent_ = size;
    truncated_ = true;
    return result;
  }

  void* GetNativeFileDescriptor() override { return real_->GetNativeFileDescriptor(); }

  VSIRangeStatus GetRangeStatus(vsi_l_offset offset, vsi_l_offset length) override {
    return real_->GetRangeStatus(offset, length);
  }

  bool HasPRead() const override { return real_->HasPRead(); }

  size_t PRead(void* buffer, size_t size, vsi_l_offset offset) const override {
    return real_->PRead(buffer, size, offset);
  }

  // Flushes, syncs to disk and closes, each step's failure recorded: a
  // file system may report a full disk or a lost write only here (NFS, a
  // quota, delayed allocation).
  int Close() override {
    if (real_ == nullptr) return 0;
    errno = 0;
    if (real_->Flush() != 0) fail(reason(errno, "a flush failed"), " (when it was flushed)");
    // A descriptor of 0 cannot be told from none; GDAL's local files get
    // one of their own above the standard streams.
    if (void* descriptor = real_->GetNativeFileDescriptor(); descriptor != nullptr) {
      if (fsync(static_cast<int>(reinterpret_cast<std::intptr_t>(descriptor))) != 0)
        fail(reason(errno, "it could not be synced"), " (when it was synced to disk)");
    }
    errno = 0;
    const int closed = real_->Close();
    if (closed != 0) fail(reason(errno, "it could not be closed"), " (when it was closed)");
    delete real_;
    real_ = nullptr;

    Ledger& shared = ledger();
    const std::lock_guard<std::mutex> lock(shared.mutex);
    StagedWrites::Record& record = shared.records[path_];
    record.openHandles = std::max(0, record.openHandles - 1);
    record.size = truncated_ ? extent_ : std::max(record.size, extent_);
    return failed_ ? -1 : 0;
  }

 private:
  void fail(const std::string& why, const char* when) {
    if (failed_) return;
    failed_ = true;
    recordFailure(path_, why + when);
  }

  VSIVirtualHandle* real_;
  std::string path_;
  std::uint64_t offset_;
  std::uint64_t extent_;  // the furthest byte written, or the size cut to
  bool truncated_;        // opened with "w" or cut: the size is this handle's, not the largest seen
  bool failed_ = false;
};

class StagedFileSystem final : public VSIFilesystemHandler {
 public:
  VSIVirtualHandle* Open(const char* name, const char* access, bool setError, CSLConstList options) override {
    const std::string path = realPathOf(name);
    const bool writing = std::strpbrk(access, "wa+") != nullptr;
    VSIFilesystemHandler& real = realFiles();
    const bool truncating = std::strchr(access, 'w') != nullptr;
    std::uint64_t existing = 0;
    if (writing && !truncating) {
      VSIStatBufL status;
      if (real.Stat(path.c_str(), &status, VSI_STAT_SIZE_FLAG) == 0) existing = status.st_size;
    }
    VSIVirtualHandle* handle = real.Open(path.c_str(), access, setError, options);
    if (handle == nullptr || !writing) return handle;

    {
      Ledger& shared = ledger();
      const std::lock_guard<std::mutex> lock(shared.mutex);
      StagedWrites::Record& record = shared.records[path];
      ++record.openHandles;
      if (truncating) record.size = 0;
      existing = std::max(existing, record.size);
    }
    const bool appending = std::strchr(access, 'a') != nullptr;
    return new StagedFileHandle(handle, path, appending ? existing : 0, truncating ? 0 : existing, truncating);
  }

  int Stat(const char* name, VSIStatBufL* status, int flags) override {
    return realFiles().Stat(realPathOf(name).c_str(), status, flags);
  }

  int Unlink(const char* name) override {
    const std::string path = realPathOf(name);
    const int result = realFiles().Unlink(path.c_str());
    if (result == 0) {
      // A failure stays on record: what was written from a lost file may
      // be in another.
      Ledger& shared = ledger();
      const std::lock_guard<std::mutex> lock(shared.mutex);
      const auto found = shared.records.find(path);
      if (found != shared.records.end() && found->second.failure.empty()) shared.records.erase(found);
    }
    return result;
  }

  int Rename(const char* from, const char* to) override {
    if (std::strncmp(to, kPrefix, kPrefixLength) != 0) {
      errno = EXDEV;
      return -1;
    }
    const std::string oldPath = realPathOf(from);
    const std::string newPath = realPathOf(to);
    const int result = realFiles().Rename(oldPath.c_str(), newPath.c_str());
    if (result == 0) {
      Ledger& shared = ledger();
      const std::lock_guard<std::mutex> lock(shared.mutex);
      const auto found = shared.records.find(oldPath);
      if (found != shared.records.end()) {
        shared.records[newPath] = std::move(found->second);
        shared.records.erase(oldPath);
      }
    }
    return result;
  }

  int Mkdir(const char* name, long mode) override { return realFiles().Mkdir(realPathOf(name).c_str(), mode); }
  int Rmdir(const char* name) override { return realFiles().Rmdir(realPathOf(name).c_str()); }

  char** ReadDirEx(const char* name, int maxFiles) override {
    return realFiles().ReadDirEx(realPathOf(name).c_str(), maxFiles);
  }

  char** SiblingFiles(const char* name) override { return realFiles().SiblingFiles(realPathOf(name).c_str()); }

  int IsCaseSensitive(const char* name) override { return realFiles().IsCaseSensitive(realPathOf(name).c_str()); }

  GIntBig GetDiskFreeSpace(const char* name) override {
    return realFiles().GetDiskFreeSpace(realPathOf(name).c_str());
  }

  int SupportsSparseFiles(const char* name) override {
    return realFiles().SupportsSparseFiles(realPathOf(name).c_str());
  }

  bool IsLocal(const char* name) override { return realFiles().IsLocal(realPathOf(name).c_str()); }

  bool SupportsSequentialWrite(const char* name, bool allowLocalTempFile) override {
    return realFiles().SupportsSequentialWrite(realPathOf(name).c_str(), allowLocalTempFile);
  }

  bool SupportsRandomWrite(const char* name, bool allowLocalTempFile) override {
    return realFiles().SupportsRandomWrite(realPathOf(name).c_str(), allowLocalTempFile);
  }
};

void installHandler() {
  static std::once_flag once;
  // GDAL takes the handler and deletes it when its file manager goes.
  std::call_once(once, [] { VSIFileManager::InstallHandler(std::string(kPrefix) + "/", new StagedFileSystem); });
}

bool isIn(const std::string& path, const std::string& folder, bool atAnyDepth) {
  if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != '/')
    return false;
  return atAnyDepth || path.find('/', folder.size() + 1) == std::string::npos;
}

}  // namespace

void StagedWrites::install() { installHandler(); }

std::string StagedWrites::throughHandler(const std::string& path) {
  installHandler();
  return kPrefix + path;
}

std::vector<std::pair<std::string, StagedWrites::Record>> StagedWrites::takeIn(const std::string& folder) {
  std::vector<std::pair<std::string, Record>> taken;
  Ledger& shared = ledger();
  const std::lock_guard<std::mutex> lock(shared.mutex);
  for (auto at = shared.records.begin(); at != shared.records.end();) {
    if (isIn(at->first, folder, true)) {
      taken.emplace_back(at->first, std::move(at->second));
      at = shared.records.erase(at);
    } else {
      ++at;
    }
  }
  std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return taken;
}

void StagedWrites::requireWhole(const std::string& path, const Record& record) {
  const std::string name = std::filesystem::path(path).filename().string();
  if (!record.failure.empty()) throw std::runtime_error("cannot write '" + name + "': " + record.failure);
  if (record.openHandles > 0) throw std::runtime_error("cannot write '" + name + "': it was left open");
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return;
  if (static_cast<std::uint64_t>(status.st_size) != record.size)
    throw std::runtime_error("cannot write '" + name + "': it has " + std::to_string(status.st_size) +
                             " bytes on disk of the " + std::to_string(record.size) + " written");
}

std::string StagedWrites::firstFailureIn(const std::string& folder) {
  Ledger& shared = ledger();
  const std::lock_guard<std::mutex> lock(shared.mutex);
  for (const auto& [path, record] : shared.records)
    if (!record.failure.empty() && isIn(path, folder, true)) return path;
  return {};
}

void StagedWrites::forgetUnder(const std::string& folder) {
  Ledger& shared = ledger();
  const std::lock_guard<std::mutex> lock(shared.mutex);
  for (auto at = shared.records.begin(); at != shared.records.end();)
    at = isIn(at->first, folder, true) ? shared.records.erase(at) : std::next(at);
}

std::uint64_t StagedWrites::failureCount() { return ledger().failures.load(std::memory_order_relaxed); }

void StagedWrites::passThroughTo(VSIFilesystemHandler* realFiles) { ledger().realFiles.store(realFiles); }

}  // namespace vorel::app
