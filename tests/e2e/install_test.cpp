// The project installed into a fresh prefix, as a user installs it: the
// program plans from there with the installed plug-in, its documentation
// comes along, the prefix can move, and a host project (and the README's
// host, as written there) builds against the installed package.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runpaths.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The README's C++ host: the first c++ block after its heading.
std::string readmeHost() {
  std::ifstream readme(VOREL_README);
  std::stringstream text;
  text << readme.rdbuf();
  const std::string all = text.str();
  const std::size_t section = all.find("## How a host loads the plug-in\n");
  const std::size_t start = all.find("```c++\n", section);
  const std::size_t end = all.find("```\n", start + 7);
  if (section == std::string::npos || start == std::string::npos || end == std::string::npos) return "";
  return all.substr(start + 7, end - start - 7);
}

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
                           "lib/cmake/vorel/vorelConfigVersion.cmake", "share/man/man1/vorel-host.1",
                           "share/doc/vorel/README.md", "share/doc/vorel/examples/field.geojson",
                           "share/doc/vorel/examples/field_dem.prj"})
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

  // The man page is the program's: its options and every planner parameter.
  const std::string manual = fileContents(moved + "/share/man/man1/vorel-host.1");
  EXPECT_THAT(manual, HasSubstr(".SH SYNOPSIS"));
  EXPECT_THAT(manual, HasSubstr("\\-\\-features"));
  EXPECT_THAT(manual, HasSubstr("rotorWingPreEnter"));

  const std::string snippet = folder / "my-host.cpp";
  std::ofstream(snippet) << readmeHost();
  ASSERT_THAT(fileContents(snippet), HasSubstr("int main("));
  const std::string build = folder / "consumer";
  const Outcome configure =
      run(VOREL_CMAKE, {"-S", VOREL_CONSUMER, "-B", build, "-DCMAKE_PREFIX_PATH=" + moved,
                        "-DVOREL_README_HOST=" + snippet,
                        "-DCMAKE_CXX_COMPILER=" VOREL_CXX_COMPILER, "-DCMAKE_BUILD_TYPE=Debug",
                        "-DCMAKE_CXX_FLAGS=" VOREL_SANITIZE_FLAGS,
                        "-DCMAKE_EXE_LINKER_FLAGS=" VOREL_SANITIZE_FLAGS});
  ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
  const Outcome compile = run(VOREL_CMAKE, {"--build", build});
  ASSERT_EQ(compile.status, 0) << compile.out << compile.err;
  const Outcome consumer = run(build + "/consumer", {}, options);
  ASSERT_EQ(consumer.status, 0) << consumer.err;
  EXPECT_EQ(consumer.out, "Rerered Planner: 5 points\n");

  // The README's host plans the line it names as vorel-host plans it.
  const Outcome readme = run(build + "/readme_host", {moved + "/lib/vorel/plugins/librerered.so"}, options);
  ASSERT_EQ(readme.status, 0) << readme.err;
  const Outcome line = run(host, {"plan", "LINESTRING Z (0 0 10, 100 0 10)", "--last", "--quiet"}, options);
  ASSERT_EQ(line.status, 0) << line.err;
  const std::size_t rows = static_cast<std::size_t>(std::count(line.out.begin(), line.out.end(), '\n')) - 3;
  EXPECT_EQ(readme.out, std::to_string(rows) + " route points\n") << line.out;
}

}  // namespace
}  // namespace vorel::e2e
