#pragma once

// A run vorel-host must refuse, and the one way it refuses: one line on
// standard error naming what was wrong, the expected status, nothing on
// standard output and nothing left in the output folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "hostrun.h"
#include "subprocess.h"

namespace vorel::e2e {

struct Refusal {
  const char* label;  // also the test's name, punctuation as '_'
  std::vector<std::string> arguments;  // "{dir}" stands for the output folder
  int status;
  const char* message;  // part of the error line; "{dir}" as above
  bool withOutputs = true;  // also ask for --out and --picture in the folder
  std::string pluginPath = "";  // VOREL_PLUGIN_PATH
};

inline void PrintTo(const Refusal& refusal, std::ostream* stream) { *stream << refusal.label; }

inline std::string refusalTestName(const Refusal& refusal) {
  std::string name = refusal.label;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

inline std::string withFolder(std::string text, const std::string& folder) {
  const std::string mark = "{dir}";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
    text.replace(at, mark.size(), folder);
  return text;
}

// Runs vorel-host with the refusal's arguments in a fresh output folder and
// checks that it refuses as above.
inline void expectRefused(const Refusal& refusal) {
  using ::testing::EndsWith;
  using ::testing::HasSubstr;
  using ::testing::IsEmpty;
  using ::testing::StartsWith;
  const TemporaryFolder folder;
  std::vector<std::string> arguments;
  for (const std::string& argument : refusal.arguments) arguments.push_back(withFolder(argument, folder.path()));
  if (refusal.withOutputs) {
    for (const std::string& argument :
         {std::string("--out"), folder / "route.geojson", std::string("--picture"), folder / "route.png"})
      arguments.push_back(argument);
  }
  RunOptions options;
  options.environment.emplace_back("VOREL_PLUGIN_PATH", refusal.pluginPath);

  const Outcome outcome = runHost(arguments, options);
  EXPECT_EQ(outcome.status, refusal.status);
  EXPECT_THAT(outcome.err, StartsWith("vorel-host: "));
  EXPECT_THAT(outcome.err, HasSubstr(withFolder(refusal.message, folder.path())));
  EXPECT_THAT(outcome.err, EndsWith("\n"));
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_THAT(folder.entries(), IsEmpty()) << "something was left in the output folder";
}

}  // namespace vorel::e2e
