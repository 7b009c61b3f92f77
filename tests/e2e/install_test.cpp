// The project installed into a fresh prefix, as a user installs it: the
// program plans from there with the installed plug-in, the prefix can move,
// and a host project builds against the installed package.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runpaths.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(InstallTest, InstalledHostPlansAndAProjectBuildsAgainstThePackage) {
  const TemporaryFolder folder;
  const std::string prefix = folder / "prefix";
  const Outcome install = run(VOREL_CMAKE, {"--install", VOREL_BUILD_DIR, "--prefix", prefix});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  for (const char* file : {"bin/vorel-host", "lib/vorel/plugins/librerered.so", "lib/libvorel_msn.so",
                           "lib/libvorel_mdx.so", "lib/libvorel_block.so", "lib/libvorel_ribbon.so",
                           "lib/libvorel_framework.a", "include/vorel/msn/planner.h",
                           "include/vorel/mdx/property.h", "include/vorel/envelope.h",
                           "include/vorel/rerered/zuruzivizevada.h", "lib/cmake/vorel/vorelConfig.cmake",
                           "lib/cmake/vorel/vorelConfigVersion.cmake"})
    EXPECT_TRUE(fs::exists(fs::path(prefix) / file)) << file;
  int elfFiles = 0;
  for (const UnsafeRunPath& unsafe : unsafeRunPaths(prefix, elfFiles))
    ADD_FAILURE() << unsafe.file << " has the run path [" << unsafe.entries << "]";
  EXPECT_GE(elfFiles, 6);

  // Moved as a whole, the prefix still works: every run path is relative.
  const std::string moved = folder / "moved";
  fs::rename(prefix, moved);
  RunOptions options;
  options.environment = {{"VOREL_PLUGIN_PATH", ""}, {"LD_LIBRARY_PATH", ""}};
  const std::string host = moved + "/bin/vorel-host";

  const Outcome drivers = run(host, {"drivers"}, options);
  ASSERT_EQ(drivers.status, 0) << drivers.err;
  EXPECT_EQ(drivers.out, "plug-in " + moved + "/lib/vorel/plugins/librerered.so\nRerered      Rerered Planner\n");

  const std::string out = folder / "field.geojson";
  const Outcome plan = run(host, {"plan", std::string(VOREL_EXAMPLES) + "/field.geojson", "--out", out}, options);
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_TRUE(fs::exists(out));

  const std::string build = folder / "consumer";
  const Outcome configure =
      run(VOREL_CMAKE, {"-S", VOREL_CONSUMER, "-B", build, "-DCMAKE_PREFIX_PATH=" + moved,
                        "-DCMAKE_CXX_COMPILER=" VOREL_CXX_COMPILER, "-DCMAKE_BUILD_TYPE=Debug",
                        "-DCMAKE_CXX_FLAGS=" VOREL_SANITIZE_FLAGS,
                        "-DCMAKE_EXE_LINKER_FLAGS=" VOREL_SANITIZE_FLAGS});
  ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
  const Outcome compile = run(VOREL_CMAKE, {"--build", build});
  ASSERT_EQ(compile.status, 0) << compile.out << compile.err;
  const Outcome consumer = run(build + "/consumer", {}, options);
  ASSERT_EQ(consumer.status, 0) << consumer.err;
  EXPECT_EQ(consumer.out, "Rerered Planner: 5 points\n");
}

}  // namespace
}  // namespace vorel::e2e
