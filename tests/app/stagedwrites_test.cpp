// The staged writes' handler under injected faults: below it, in place of the
// local file system, a file system whose k-th write, flush or close fails,
// for every k of a small output and every format written through the
// handler. Whatever fails, the write must throw naming the file, and the
// destination must hold its old file and nothing else once the staging is
// gone. A clean run through the same layer must give a file GDAL reads back
// whole, so the layer itself loses nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <cpl_vsi_virtual.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "output/outputstaging.h"
#include "output/routetable.h"
#include "output/routewriter.h"
#include "output/stagedwrites.h"
#include "subprocess.h"

namespace vorel::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

enum class Operation { Write, Flush, Close };
const char* nameOf(Operation operation) {
  switch (operation) {
    case Operation::Write: return "write";
    case Operation::Flush: return "flush";
    case Operation::Close: return "close";
  }
  return "?";
}

// Counts the writes, flushes and closes of files opened for writing, and
// fails the one chosen: a write takes nothing (the next ones work again, so
// only that piece is missing), a flush or a close does its work and then
// reports failure, as a file system that lost the data would.
class FaultyFiles final : public VSIFilesystemHandler {
 public:
  void failAt(Operation operation, int call) {
    failing_ = operation;
    at_ = call;
    calls_.clear();
  }
  int calls(Operation operation) const {
    const auto found = calls_.find(operation);
    return found == calls_.end() ? 0 : found->second;
  }

  // True when this call of `operation` is the one to fail.
  bool counts(Operation operation) { return ++calls_[operation] == at_ && operation == failing_; }

  VSIVirtualHandle* Open(const char* name, const char* access, bool setError, CSLConstList options) override {
    VSIVirtualHandle* handle = local().Open(name, access, setError, options);
    if (handle == nullptr || std::string(access).find_first_of("wa+") == std::string::npos) return handle;
    return new Handle(handle, *this);
  }
  int Stat(const char* name, VSIStatBufL* status, int flags) override { return local().Stat(name, status, flags); }
  int Unlink(const char* name) override { return local().Unlink(name); }
  int Rename(const char* from, const char* to) override { return local().Rename(from, to); }
  int Mkdir(const char* name, long mode) override { return local().Mkdir(name, mode); }
  int Rmdir(const char* name) override { return local().Rmdir(name); }
  char** ReadDirEx(const char* name, int maxFiles) override { return local().ReadDirEx(name, maxFiles); }
  GIntBig GetDiskFreeSpace(const char* name) override { return local().GetDiskFreeSpace(name); }
  bool IsLocal(const char*) override { return true; }
  bool SupportsRandomWrite(const char*, bool) override { return true; }

 private:
  static VSIFilesystemHandler& local() { return *VSIFileManager::GetHandler("/"); }

  class Handle final : public VSIVirtualHandle {
   public:
    Handle(VSIVirtualHandle* real, FaultyFiles& files) : real_(real), files_(files) {}
    ~Handle() override { delete real_; }
    int Seek(vsi_l_offset offset, int whence) override { return real_->Seek(offset, whence); }
    vsi_l_offset Tell() override { return real_->Tell(); }
    size_t Read(void* buffer, size_t size, size_t count) override { return real_->Read(buffer, size, count); }
    size_t Write(const void* buffer, size_t size, size_t count) override {
      if (!files_.counts(Operation::Write)) return real_->Write(buffer, size, count);
      errno = ENOSPC;
      return 0;
    }
    int Eof() override { return real_->Eof(); }
    int Flush() override { return finish(Operation::Flush, real_->Flush()); }
    int Truncate(vsi_l_offset size) override { return real_->Truncate(size); }
    void* GetNativeFileDescriptor() override { return real_->GetNativeFileDescriptor(); }
    int Close() override { return finish(Operation::Close, real_->Close()); }

   private:
    int finish(Operation operation, int result) {
      if (!files_.counts(operation)) return result;
      errno = EIO;
      return -1;
    }
    VSIVirtualHandle* real_;
    FaultyFiles& files_;
  };

  Operation failing_ = Operation::Write;
  int at_ = 0;
  std::map<Operation, int> calls_;
};

// The handler passes through to `files` while this lives.
struct PassingThrough {
  explicit PassingThrough(VSIFilesystemHandler& files) { StagedWrites::passThroughTo(&files); }
  ~PassingThrough() { StagedWrites::passThroughTo(nullptr); }
  PassingThrough(const PassingThrough&) = delete;
  PassingThrough& operator=(const PassingThrough&) = delete;
};

std::vector<RoutePoint> smallRoute() {
  std::vector<RoutePoint> points;
  for (int i = 0; i < 6; ++i)
    points.push_back({i, 500000.0 + 40.0 * i, 5300000.0 + (i % 2) * 30.0, 150.0 + i, i % 2, "ENT_Actpoint"});
  return points;
}

std::string fileContents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

const char kMission[] = "{\n    \"fileType\": \"Plan\"\n}\n";

// Writes the small route as `file` in `folder` through a staging, and
// commits it. Throws what the writer throws.
void writeAndCommit(const std::string& folder, const std::string& file) {
  OutputStaging staging;
  const std::string destination = folder + "/" + file;
  if (file.size() > 5 && file.substr(file.size() - 5) == ".plan") {
    staging.writeFile(destination, kMission);
  } else {
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    RouteWriter(destination).write(staging, smallRoute(), &utm);
  }
  staging.commit();
}

class InjectedFailureTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    GDALAllRegister();
    CPLPushErrorHandler(CPLQuietErrorHandler);
  }
  void TearDown() override { CPLPopErrorHandler(); }
};

TEST_P(InjectedFailureTest, EveryFailureIsCaughtAndNothingIsCommitted) {
  const std::string file = GetParam();
  FaultyFiles faulty;
  const PassingThrough through(faulty);

  std::map<Operation, int> calls;
  {
    const e2e::TemporaryFolder folder;
    faulty.failAt(Operation::Write, 0);
    writeAndCommit(folder.path(), file);
    for (const Operation operation : {Operation::Write, Operation::Flush, Operation::Close})
      calls[operation] = faulty.calls(operation);
    if (file == "route.plan") {
      EXPECT_EQ(fileContents(folder / file), kMission);
    } else {
      const GDALDatasetUniquePtr written(GDALDataset::Open((folder / file).c_str(), GDAL_OF_VECTOR));
      ASSERT_NE(written, nullptr);
      EXPECT_EQ(written->GetLayer(0)->GetFeatureCount(TRUE), 6);
    }
  }
  ASSERT_GT(calls[Operation::Write], 0);
  ASSERT_GT(calls[Operation::Close], 0);

  for (const auto& [operation, count] : calls) {
    for (int k = 1; k <= count; ++k) {
      SCOPED_TRACE(std::string(nameOf(operation)) + " " + std::to_string(k) + " of " + std::to_string(count));
      const e2e::TemporaryFolder folder;
      std::ofstream(folder / file) << "old";
      faulty.failAt(operation, k);
      std::string message;
      try {
        writeAndCommit(folder.path(), file);
      } catch (const std::runtime_error& error) {
        message = error.what();
      }
      EXPECT_THAT(message, StartsWith("cannot "));
      EXPECT_THAT(message, HasSubstr("'route"));
      EXPECT_THAT(message, ::testing::Not(HasSubstr(".vorel-host-")));
      EXPECT_THAT(folder.entries(), ElementsAre(file));
      EXPECT_EQ(fileContents(folder / file), "old");
    }
  }
}

// Every format written through the handler, and the mission writer's text.
INSTANTIATE_TEST_SUITE_P(Formats, InjectedFailureTest,
                         ::testing::Values("route.geojson", "route.kml", "route.gml", "route.tab", "route.mif",
                                           "route.csv", "route.fgb", "route.shp", "route.plan"),
                         [](const auto& info) {
                           const std::string name = info.param;
                           return name.substr(name.find('.') + 1);
                         });

// A Ctrl-C that comes while the staged files are moved into place is held
// until every move is done: the run then ends by the signal, having said on
// standard error which files it wrote, and they are whole, with no staging
// left beside them.
TEST(OutputStagingTest, AnInterruptDuringTheMovesSaysWhatWasWritten) {
  const e2e::TemporaryFolder folder;
  const std::string first = folder / "a.plan";
  const std::string second = folder / "b.plan";
  EXPECT_EXIT(
      {
        OutputStaging::removeStagedFilesOnSignals();
        OutputStaging staging;
        staging.writeFile(first, "first\n");
        staging.writeFile(second, "second\n");
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        // The Ctrl-C arrives as the moves begin; it stays pending until they end.
        staging.commit([&interrupt] {
          sigprocmask(SIG_BLOCK, &interrupt, nullptr);
          raise(SIGINT);
        });
        sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
        std::fputs("the interrupt was lost\n", stderr);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGINT),
      "vorel-host: interrupted; every output was written: '[^']*/a\\.plan', '[^']*/b\\.plan'\n$");
  EXPECT_THAT(folder.entries(), ElementsAre("a.plan", "b.plan"));
  EXPECT_EQ(fileContents(first), "first\n");
  EXPECT_EQ(fileContents(second), "second\n");
}

}  // namespace
}  // namespace vorel::app
