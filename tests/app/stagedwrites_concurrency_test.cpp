// The staged writes' handler with several writers at once, as the plan
// view's server writes: each writer's failures are its own. Below the
// handler, a file system whose files under a folder named "failing-..."
// lose their tenth write; the writers in those folders must fail naming
// their file, and the others must commit files GDAL reads back whole.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <cpl_error.h>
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

using ::testing::HasSubstr;

// The local file system, but a file opened for writing under a folder whose
// name starts with "failing-" takes nothing at its tenth write.
class FailingFolders final : public VSIFilesystemHandler {
 public:
  VSIVirtualHandle* Open(const char* name, const char* access, bool setError, CSLConstList options) override {
    VSIVirtualHandle* handle = local().Open(name, access, setError, options);
    if (handle == nullptr || std::strpbrk(access, "wa+") == nullptr || std::strstr(name, "/failing-") == nullptr)
      return handle;
    return new Handle(handle);
  }
  int Stat(const char* name, VSIStatBufL* status, int flags) override { return local().Stat(name, status, flags); }
  int Unlink(const char* name) override { return local().Unlink(name); }
  int Rename(const char* from, const char* to) override { return local().Rename(from, to); }
  int Mkdir(const char* name, long mode) override { return local().Mkdir(name, mode); }
  int Rmdir(const char* name) override { return local().Rmdir(name); }
  char** ReadDirEx(const char* name, int maxFiles) override { return local().ReadDirEx(name, maxFiles); }

 private:
  static VSIFilesystemHandler& local() { return *VSIFileManager::GetHandler("/"); }

  class Handle final : public VSIVirtualHandle {
   public:
    explicit Handle(VSIVirtualHandle* real) : real_(real) {}
    ~Handle() override { delete real_; }
    int Seek(vsi_l_offset offset, int whence) override { return real_->Seek(offset, whence); }
    vsi_l_offset Tell() override { return real_->Tell(); }
    size_t Read(void* buffer, size_t size, size_t count) override { return real_->Read(buffer, size, count); }
    size_t Write(const void* buffer, size_t size, size_t count) override {
      if (++writes_ != 10) return real_->Write(buffer, size, count);
      errno = ENOSPC;
      return 0;
    }
    int Eof() override { return real_->Eof(); }
    int Flush() override { return real_->Flush(); }
    void* GetNativeFileDescriptor() override { return real_->GetNativeFileDescriptor(); }
    int Close() override { return real_->Close(); }

   private:
    VSIVirtualHandle* real_;
    int writes_ = 0;
  };
};

TEST(ConcurrentStagedWrites, EachWriterSeesOnlyItsOwnFailures) {
  GDALAllRegister();
  FailingFolders failing;
  StagedWrites::passThroughTo(&failing);
  const e2e::TemporaryFolder root;
  std::vector<RoutePoint> points;
  for (int i = 0; i < 3000; ++i)
    points.push_back({i, 500000.0 + 2.0 * i, 5300000.0 + (i % 2) * 30.0, 150.0, i % 2, "ENT_Actpoint"});

  constexpr int kWriters = 8;
  std::vector<std::string> folders;
  for (int i = 0; i < kWriters; ++i) {
    folders.push_back(root / ((i % 2 == 1 ? "failing-" : "sound-") + std::to_string(i)));
    std::filesystem::create_directory(folders.back());
  }
  std::vector<std::string> messages(kWriters);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i)
    writers.emplace_back([&, i] {
      CPLPushErrorHandler(CPLQuietErrorHandler);  // GDAL's handlers are per thread
      try {
        OGRSpatialReference utm;
        utm.importFromEPSG(32632);
        OutputStaging staging;
        RouteWriter(folders[i] + "/route.geojson").write(staging, points, &utm);
        staging.commit();
      } catch (const std::runtime_error& error) {
        messages[i] = error.what();
      }
      CPLPopErrorHandler();
    });
  for (std::thread& writer : writers) writer.join();
  StagedWrites::passThroughTo(nullptr);

  for (int i = 0; i < kWriters; ++i) {
    SCOPED_TRACE(folders[i]);
    if (i % 2 == 1) {
      EXPECT_THAT(messages[i], HasSubstr("cannot write 'route.geojson': No space left on device"));
      EXPECT_TRUE(std::filesystem::is_empty(folders[i]));
      continue;
    }
    EXPECT_EQ(messages[i], "");
    const GDALDatasetUniquePtr written(GDALDataset::Open((folders[i] + "/route.geojson").c_str(), GDAL_OF_VECTOR));
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->GetLayer(0)->GetFeatureCount(TRUE), 3000);
  }
}

}  // namespace
}  // namespace vorel::app
