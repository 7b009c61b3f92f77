// No binary of the build tree may make the loader search a folder that
// depends on where the user runs it from: an empty run-path entry is the
// current folder, where anyone may have left a libcairo.so.2.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "runpaths.h"

namespace vorel::e2e {

void PrintTo(const UnsafeRunPath& path, std::ostream* stream) {
  *stream << path.file << ": [" << path.entries << "]";
}

namespace {

TEST(RunPathTest, NoBuiltBinarySearchesAFolderRelativeToTheCaller) {
  for (const char* folder : {"bin", "lib"}) {
    int elfFiles = 0;
    EXPECT_THAT(unsafeRunPaths(std::string(VOREL_BUILD_DIR) + "/" + folder, elfFiles), ::testing::IsEmpty());
    EXPECT_GT(elfFiles, 0) << folder;
  }
}

}  // namespace
}  // namespace vorel::e2e
