#include "output/outputstaging.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <cpl_error.h>
#include <cpl_vsi.h>

#include "cancellation.h"
#include "gdalsupport.h"
#include "options.h"
#include "output/stagedwrites.h"

namespace vorel::app {
namespace {

namespace fs = std::filesystem;

// SIGABRT too: an abort (std::terminate, a sanitizer's report) is an exit
// path like any other, and must not leave a staged folder behind.
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGABRT};

// The temporary folders a signal handler removes. Threads claim and free
// slots under a lock, with the handled signals blocked; a slot's path is
// complete before `used` is set (release), and the handler reads `used`
// first (acquire), so it never sees half a path. Enough slots for a server
// planning many requests at once, each staging a folder or two.
constexpr std::size_t kSlots = 256;
struct SignalSlot {
  char path[PATH_MAX];
  std::atomic<int> used;
};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");
SignalSlot gSlots[kSlots];
std::mutex gSlotsMutex;

// Blocks the handled signals for as long as it lives.
class SignalHold {
 public:
  SignalHold() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kHandledSignals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalHold() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t previous_;
};

void registerFolder(const std::string& path) {
  if (path.size() >= PATH_MAX) throw std::runtime_error("the output path '" + path + "' is too long");
  const SignalHold hold;
  const std::lock_guard<std::mutex> lock(gSlotsMutex);
  for (SignalSlot& slot : gSlots) {
    if (slot.used.load(std::memory_order_relaxed) != 0) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used.store(1, std::memory_order_release);
    return;
  }
  throw std::runtime_error("too many output folders (at most " + std::to_string(kSlots) + ")");
}

void unregisterFolder(const std::string& path) {
  const SignalHold hold;
  const std::lock_guard<std::mutex> lock(gSlotsMutex);
  for (SignalSlot& slot : gSlots)
    if (slot.used.load(std::memory_order_relaxed) != 0 && path == slot.path)
      slot.used.store(0, std::memory_order_release);
}

// Removes `name` in the folder `parent` with everything in it, `depth`
// levels down at most, with async-signal-safe calls only.
void removeTree(int parent, const char* name, int depth) {
  if (unlinkat(parent, name, 0) == 0 || errno == ENOENT) return;
  if (depth == 0) return;
  const int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  alignas(dirent64) char buffer[4096];
  for (bool removed = true; removed;) {
    removed = false;
    lseek(folder, 0, SEEK_SET);
    for (;;) {
      const ssize_t count = getdents64(folder, buffer, sizeof buffer);
      if (count <= 0) break;
      for (ssize_t at = 0; at < count;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        at += entry->d_reclen;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        removeTree(folder, entry->d_name, depth - 1);
        removed = true;
      }
    }
  }
  close(folder);
  unlinkat(parent, name, AT_REMOVEDIR);
}

// When the process `pid` started, in seconds since the epoch; none when
// there is no such process.
std::optional<double> processStart(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return std::nullopt;
  // The fields after the command's name, which may hold spaces and ')'.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) {
      static const double boot = [] {
        std::ifstream system("/proc/stat");
        std::string key;
        double seconds = 0.0;
        while (system >> key)
          if (key == "btime" && system >> seconds) break;
        return seconds;
      }();
      return boot + std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  return std::nullopt;
}

// The start of the oldest live vorel-host, this process included.
double oldestLiveStart() {
  double oldest = processStart(getpid()).value_or(0.0);
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    if (!std::getline(comm, command) || command != "vorel-host") continue;
    if (const std::optional<double> start = processStart(std::stol(name))) oldest = std::min(oldest, *start);
  }
  return oldest;
}

// True for a staging folder no live process is writing: its maker (named
// in it) is gone, or is another process of the same id started since; an
// unnamed one is older than every live vorel-host.
bool isStale(const fs::path& folder, const std::string& name) {
  struct stat status;
  if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid()) return false;
  const double changed = static_cast<double>(status.st_mtime);
  const std::string rest = name.substr(std::strlen(".vorel-host-"));
  const std::size_t dash = rest.find('-');
  if (dash != std::string::npos && dash > 0 && std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(dash), ::isdigit)) {
    const std::optional<double> start = processStart(std::stol(rest.substr(0, dash)));
    return !start || *start > changed + 1.0;
  }
  return changed + 1.0 < oldestLiveStart();
}

void removeStagedAndDie(int signal) {
  const int savedErrno = errno;
  for (SignalSlot& slot : gSlots)
    if (slot.used.load(std::memory_order_acquire) != 0) removeTree(AT_FDCWD, slot.path, 3);
  errno = savedErrno;
  // SA_RESETHAND restored the default action; the signal, blocked while
  // this handler runs, ends the process as soon as it returns.
  raise(signal);
}

std::string reason(int error) { return std::strerror(error); }

std::string folderOf(const std::string& destination) {
  const fs::path parent = fs::path(destination).parent_path();
  return fs::absolute(parent.empty() ? fs::path(".") : parent).lexically_normal().string();
}

// One staged file and the file it replaces.
struct Move {
  fs::path staged;
  fs::path destination;
  fs::path kept;  // empty when nothing was at the destination
};

// True when the sticky bit of the destination's folder keeps this process
// from replacing `old` (the folder's owner, the file's owner and a process
// that may ignore ownership can).
bool mayNotReplace(const fs::path& destination, const struct stat& old) {
  struct stat folder;
  if (stat(destination.parent_path().c_str(), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0) return false;
  const uid_t user = geteuid();
  return user != 0 && user != old.st_uid && user != folder.st_uid;
}

// Keeps the file at `move.destination`, if any, beside the staged files, and
// gives the staged file its permission bits.
void keepAside(Move& move, const fs::path& keepFolder) {
  struct stat old;
  if (lstat(move.destination.c_str(), &old) != 0) {
    if (errno == ENOENT) return;
    throw std::runtime_error("cannot replace '" + move.destination.string() + "': " + reason(errno));
  }
  if (S_ISDIR(old.st_mode))
    throw std::runtime_error("cannot replace '" + move.destination.string() + "': it is a folder");
  if (mayNotReplace(move.destination, old))
    throw std::runtime_error("cannot replace '" + move.destination.string() + "': " + reason(EPERM) +
                             " (another user's file in a folder with the sticky bit)");
  const fs::path kept = keepFolder / move.destination.filename();
  if (link(move.destination.c_str(), kept.c_str()) != 0) {
    std::error_code error;
    if (S_ISLNK(old.st_mode))
      fs::copy_symlink(move.destination, kept, error);
    else
      fs::copy_file(move.destination, kept, error);
    if (error)
      throw std::runtime_error("cannot replace '" + move.destination.string() +
                               "': it cannot be kept aside until the new files are in place: " +
                               error.message());
  }
  move.kept = kept;
  if (S_ISREG(old.st_mode)) chmod(move.staged.c_str(), old.st_mode & 07777);
}

// Puts the moves [0, done) back as they were, newest first.
void takeBack(const std::vector<Move>& moves, std::size_t done) {
  while (done > 0) {
    const Move& move = moves[--done];
    if (move.kept.empty())
      unlink(move.destination.c_str());
    else
      rename(move.kept.c_str(), move.destination.c_str());
  }
}

// Removes the staging folders in `folder` that runs killed outright (the
// OOM killer's SIGKILL, a power cut) left behind.
void removeStaleStagings(const std::string& folder) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder.empty() ? "." : folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".vorel-host-", 0) != 0 || !isStale(entry.path(), name)) continue;
    fs::remove_all(entry.path(), error);
  }
}

}  // namespace

void OutputStaging::removeStagedFilesOnSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = removeStagedAndDie;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal : kHandledSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kHandledSignals) sigaction(signal, &action, nullptr);
}

void OutputStaging::checkWritable(const std::string& destination) {
  const fs::path path(destination);
  std::error_code error;
  // Usage errors: nothing has been read yet, and the user picks the names.
  if (path.filename().empty() || fs::is_directory(path, error))
    throw UsageError("'" + destination + "' is a folder, not a file name");
  const std::string folder = folderOf(destination);
  struct stat status;
  if (stat(folder.c_str(), &status) != 0) {
    const int failure = errno;
    if (failure == ENOENT)
      throw UsageError("cannot write in '" + folder + "': it does not exist; create it first (mkdir -p '" +
                       folder + "')");
    throw UsageError("cannot write in '" + folder + "': " + reason(failure));
  }
  if (!S_ISDIR(status.st_mode)) throw UsageError("cannot write in '" + folder + "': it is not a folder");
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    throw UsageError("cannot write in '" + folder + "': " + reason(errno));
}

OutputStaging::~OutputStaging() {
  for (const Area& area : areas_) {
    std::error_code ignored;  // a destructor cannot report; the folder is ours and hidden
    fs::remove_all(area.temporary, ignored);
    unregisterFolder(area.temporary);
    StagedWrites::forgetUnder(area.temporary);
  }
}

const OutputStaging::Area& OutputStaging::areaFor(const std::string& folder) {
  for (const Area& area : areas_)
    if (area.folder == folder) return area;
  removeStaleStagings(folder);

  // Everything that may throw comes before the folder exists, so a folder
  // made is always recorded and later removed. Its name carries this
  // process's id, by which a later run tells whether its maker still lives.
  Area area{folder, (fs::path(folder) / (".vorel-host-" + std::to_string(getpid()) + "-XXXXXX")).string()};
  areas_.reserve(areas_.size() + 1);
  const SignalHold hold;  // the folder is known to the handler as soon as it exists
  if (mkdtemp(area.temporary.data()) == nullptr) {
    const int error = errno;
    throw std::runtime_error("cannot write in '" + folder + "': " + reason(error));
  }
  try {
    registerFolder(area.temporary);
  } catch (...) {
    rmdir(area.temporary.c_str());
    throw;
  }
  areas_.push_back(std::move(area));
  return areas_.back();
}

std::string OutputStaging::stage(const std::string& destination) {
  checkCancelled();
  if (check_) check_(destination);
  const fs::path path(destination);
  if (path.filename().empty() || fs::is_directory(path))
    throw std::runtime_error("'" + destination + "' is a folder, not a file name");
  return (fs::path(areaFor(folderOf(destination)).temporary) / path.filename()).string();
}

void OutputStaging::writeFile(const std::string& destination, const std::string& text) {
  const std::string staged = stage(destination);
  const std::string name = fs::path(destination).filename().string();
  CPLErrorReset();
  errno = 0;
  VSILFILE* file = VSIFOpenExL(StagedWrites::throughHandler(staged).c_str(), "wb", TRUE);
  if (file == nullptr) {
    const int error = errno;
    throw std::runtime_error("cannot create '" + name + "': " + (error != 0 ? reason(error) : gdalReason("GDAL gave no reason")));
  }
  VSIFWriteL(text.data(), 1, text.size(), file);
  VSIFCloseL(file);
  for (const auto& [path, record] : StagedWrites::takeIn(fs::path(staged).parent_path().string()))
    StagedWrites::requireWhole(path, record);
}

namespace {

// A Ctrl-C (or kill) that came while the files were being moved ends the
// run as soon as the hold is lifted, before anything else is printed: say
// here what it leaves, so the user knows whether the outputs are there.
void sayIfInterrupted(const std::string& what) {
  sigset_t pending;
  if (sigpending(&pending) != 0) return;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP})
    if (sigismember(&pending, signal) == 1) {
      std::fprintf(stderr, "vorel-host: interrupted; %s\n", what.c_str());
      std::fflush(stderr);
      return;
    }
}

}  // namespace

void OutputStaging::commit(const std::function<void()>& beforeMoving) {
  checkCancelled();
  std::vector<Move> moves;
  for (const Area& area : areas_) {
    const fs::path keepFolder = fs::path(area.temporary) / ".kept";
    std::vector<Move> inArea;
    for (const fs::directory_entry& entry : fs::directory_iterator(area.temporary)) {
      inArea.push_back({entry.path(), fs::path(area.folder) / entry.path().filename(), {}});
      if (check_) check_(inArea.back().destination.string());
    }
    std::sort(inArea.begin(), inArea.end(),
              [](const Move& a, const Move& b) { return a.staged < b.staged; });
    fs::create_directory(keepFolder);
    for (Move& move : inArea) keepAside(move, keepFolder);
    moves.insert(moves.end(), inArea.begin(), inArea.end());
  }

  if (beforeMoving) beforeMoving();
  const SignalHold hold;
  for (std::size_t done = 0; done < moves.size(); ++done) {
    if (rename(moves[done].staged.c_str(), moves[done].destination.c_str()) == 0) continue;
    const int error = errno;
    takeBack(moves, done);
    const std::string failure =
        "cannot replace '" + moves[done].destination.string() + "': " + reason(error) + "; no output was changed";
    sayIfInterrupted(failure);
    throw std::runtime_error(failure);
  }
  if (moves.empty()) return;
  std::string written;
  for (const Move& move : moves) written += (written.empty() ? "'" : ", '") + move.destination.string() + "'";
  sayIfInterrupted("every output was written: " + written);
}

}  // namespace vorel::app
