// vorel-host's outputs under conditions a user does not control: a disk that
// fills, a folder where another user's file may not be replaced, a signal in
// the middle of a write, a standard output that takes nothing. Whatever
// happens, a destination holds either the old file or the whole new one.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "hostrun.h"
#include "routefile.h"
#include "subprocess.h"

extern char** environ;

namespace vorel::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;


void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// ---- a full disk ----------------------------------------------------------

// Each format's writer meets a disk that fills in the middle of the route.
class FullDiskTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FullDiskTest, FailsAndKeepsTheOldFile) {
  const TemporaryFolder folder;
  const std::string disk = folder / "disk";
  const std::string after = folder / "after";
  fs::create_directory(disk);
  fs::create_directory(after);
  if (geteuid() != 0 || !fs::exists("/usr/bin/unshare") ||
      run("/usr/bin/unshare", {"-m", "sh", "-c", "mount -t tmpfs -o size=32k tmpfs " + shellQuoted(disk)}).status != 0)
    GTEST_SKIP() << "needs root and a mount namespace (unshare -m) that may mount a small tmpfs";
  const std::string out = disk + "/route." + GetParam();
  // The tmpfs exists only in the namespace of this shell; what it holds at
  // the end is copied out beside it.
  const std::string script =
      "mount -t tmpfs -o size=32k tmpfs " + shellQuoted(disk) + " || exit 99\n"
      "echo yesterday > " + shellQuoted(out) + "\n" +
      shellQuoted(kHost) + " plan " + shellQuoted(kField) + " --param lineSpacing=2 --param height=60 --quiet --out " +
      shellQuoted(out) + " >/dev/null\n"
      "status=$?\n"
      "cp -a " + shellQuoted(disk) + "/. " + shellQuoted(after) + "/\n"
      "exit $status\n";
  RunOptions options;
  options.environment.emplace_back("VOREL_PLUGIN_PATH", "");
  const Outcome outcome = run("/usr/bin/unshare", {"-m", "sh", "-c", script}, options);
  ASSERT_NE(outcome.status, 99) << "the tmpfs could be mounted a moment ago: " << outcome.err;
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  EXPECT_THAT(outcome.err, StartsWith("vorel-host: cannot write "));
  EXPECT_THAT(outcome.err, Not(HasSubstr("GDAL gave no reason")));
  EXPECT_THAT(outcome.err, Not(HasSubstr(".vorel-host-")));  // the hidden folder is nothing the user made
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(after))
    left.push_back(entry.path().filename().string());
  EXPECT_THAT(left, ElementsAre(fs::path(out).filename().string()));
  EXPECT_EQ(fileContents(after + "/" + fs::path(out).filename().string()), "yesterday\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, FullDiskTest,
                         ::testing::Values("geojson", "kml", "gml", "tab", "mif", "csv", "gpkg", "shp", "fgb",
                                           "sqlite", "plan", "waypoints"),
                         [](const auto& info) { return std::string(info.param); });

// ---- replacing files --------------------------------------------------------

// Commit is all or nothing: in a sticky folder the user may replace their
// own file but not root's, and the run leaves both as they were.
TEST(ReplaceTest, FileThatMayNotBeReplacedChangesNothing) {
  if (!canRunAsNobody()) GTEST_SKIP() << "needs root and setpriv to run as another user";
  const TemporaryFolder folder;
  const std::string shared = folder / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::others_exec);
  const std::string mine = shared + "/route.geojson";        // nobody's: replaceable
  const std::string theirs = shared + "/route_route.geojson";  // root's: not in a sticky folder
  writeFile(mine, "nobody's old route");
  writeFile(theirs, "root's old route");
  ASSERT_EQ(chown(mine.c_str(), kNobody, kNobody), 0);

  const Outcome outcome = run(kSetpriv, asNobody({"plan", kField, "--out", mine}));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "vorel-host: cannot replace '" + theirs +
                             "': Operation not permitted (another user's file in a folder with the sticky bit)\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(fileContents(mine), "nobody's old route");
  EXPECT_EQ(fileContents(theirs), "root's old route");
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(shared))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_THAT(left, ElementsAre("route.geojson", "route_route.geojson"));
}

// A file even root may not replace (immutable) is found only when it is
// moved onto: the outputs moved before it are taken back.
TEST(ReplaceTest, FailedMoveTakesBackTheOutputsMovedBeforeIt) {
  const TemporaryFolder folder;
  const std::string first = folder / "route.geojson";
  const std::string second = folder / "route_route.geojson";
  writeFile(first, "old points");
  writeFile(second, "old route");
  if (!fs::exists("/usr/bin/chattr") || run("/usr/bin/chattr", {"+i", second}).status != 0)
    GTEST_SKIP() << "the temporary folder's file system has no immutable files (chattr +i)";
  struct Mutable {
    std::string path;
    ~Mutable() { run("/usr/bin/chattr", {"-i", path}); }
  } restore{second};

  const Outcome outcome = runHost({"plan", kField, "--out", first});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("vorel-host: cannot replace '" + second + "': Operation not permitted; no output was changed\n"));
  EXPECT_EQ(fileContents(first), "old points");
  EXPECT_EQ(fileContents(second), "old route");
  EXPECT_THAT(folder.entries(), ElementsAre("route.geojson", "route_route.geojson"));
}

// A destination that is a folder cannot be replaced; the other output stays
// as it was.
TEST(ReplaceTest, FolderInTheWayChangesNothing) {
  const TemporaryFolder folder;
  writeFile(folder / "route.geojson", "old route");
  fs::create_directory(folder / "route_route.geojson");
  writeFile(folder / "route_route.geojson/inside", "kept");
  const Outcome outcome = runHost({"plan", kField, "--out", folder / "route.geojson"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "vorel-host: '" + (folder / "route_route.geojson") +
                             "' is a folder, not a file name (see vorel-host --help)\n");
  EXPECT_EQ(fileContents(folder / "route.geojson"), "old route");
  EXPECT_EQ(fileContents(folder / "route_route.geojson/inside"), "kept");
  EXPECT_THAT(folder.entries(), ElementsAre("route.geojson", "route_route.geojson"));
}

// A replaced file keeps its permission bits; a new file gets the usual ones.
TEST(ReplaceTest, ReplacedFileKeepsItsMode) {
  const TemporaryFolder folder;
  const std::string out = folder / "route.gpkg";
  for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                               fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read}) {
    writeFile(out, "old");
    fs::permissions(out, mode);
    const Outcome outcome = runHost({"plan", kField, "--out", out});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(fs::status(out).permissions(), mode);
    EXPECT_FALSE(readPoints(out).empty());
  }
}

// ---- signals ----------------------------------------------------------------

struct Signal {
  const char* name;
  int number;
};

void PrintTo(const Signal& signal, std::ostream* stream) { *stream << signal.name; }

class SignalTest : public ::testing::TestWithParam<Signal> {};

// The signal comes while the route file is being written (a staged file has
// begun to grow); the run ends by that signal and leaves nothing behind.
TEST_P(SignalTest, MidWriteLeavesNothing) {
  const TemporaryFolder folder;
  const std::string out = folder / "route.geojson";
  std::vector<std::string> texts{kHost, "plan", kField, "--param", "lineSpacing=0.01", "--quiet", "--out", out};
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, kHost.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  bool writing = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!writing && std::chrono::steady_clock::now() < deadline && waitpid(child, nullptr, WNOHANG) == 0) {
    std::error_code error;
    for (const fs::directory_entry& staging : fs::directory_iterator(folder.path(), error))
      for (const fs::directory_entry& file : fs::directory_iterator(staging.path(), error))
        writing = writing || (file.is_regular_file(error) && file.file_size(error) > 100000);
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (writing) kill(child, GetParam().number);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(writing) << "the run ended before its file grew; status " << status;
  EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(WTERMSIG(status), GetParam().number);
  }
  EXPECT_THAT(folder.entries(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
                         ::testing::Values(Signal{"SIGINT", SIGINT}, Signal{"SIGTERM", SIGTERM},
                                           Signal{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- standard output --------------------------------------------------------

// The table cannot be printed: the run fails, and no file is put in place.
TEST(StandardOutputTest, FullStandardOutputWritesNoFile) {
  const TemporaryFolder folder;
  RunOptions options;
  options.standardOutput = "/dev/full";
  const Outcome outcome = runHost({"plan", kField, "--out", folder / "route.gpkg", "--picture", folder / "route.png"}, options);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "vorel-host: cannot write the route table: No space left on device\n");
  EXPECT_THAT(folder.entries(), IsEmpty());
}

}  // namespace
}  // namespace vorel::e2e

namespace vorel::e2e {
namespace {

// Each point's "camera" property says in words what its action_type says to
// the planner's callers, in a format with long names and in a Shapefile.
TEST(RouteFileWords, CameraPropertyAgreesWithTheActionType) {
  GDALAllRegister();
  for (const char* name : {"route.geojson", "route.shp"}) {
    const TemporaryFolder folder;
    const Outcome outcome = runHost({"plan", kField, "--param", "lineSpacing=40", "--out", folder / name, "--quiet"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const GDALDatasetUniquePtr file(GDALDataset::Open((folder / name).c_str(), GDAL_OF_VECTOR));
    ASSERT_NE(file, nullptr) << name;
    OGRLayer* points = file->GetLayerByName("points");
    if (points == nullptr) points = file->GetLayer(0);
    ASSERT_NE(points, nullptr);
    // A Shapefile's names are 10 characters at most.
    int action = points->GetLayerDefn()->GetFieldIndex("action_type");
    if (action < 0) action = points->GetLayerDefn()->GetFieldIndex("action_typ");
    ASSERT_GE(action, 0) << name;
    int on = 0, off = 0;
    for (const OGRFeatureUniquePtr& feature : *points) {
      const std::string camera = feature->GetFieldAsString("camera");
      EXPECT_EQ(camera, feature->GetFieldAsInteger(action) == 1 ? "on" : "off") << name;
      (camera == "on" ? on : off) += 1;
    }
    EXPECT_GT(on, 0) << name;
    EXPECT_GT(off, 0) << name;
  }
}

}  // namespace
}  // namespace vorel::e2e
