// What a new user reads first: each command's help, the version, and the
// planner parameters `vorel-host params` lists, which must be the README's
// table row for row (both come from the table that also validates them).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hostrun.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The man page holds every option of every command's help, and examples.
TEST(HelpTest, ManPageHoldsEveryOption) {
  const std::string manual = fileContents(VOREL_MANPAGE);
  ASSERT_THAT(manual, HasSubstr(".SH EXAMPLES"));
  std::size_t options = 0;
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"--help"}, {"plan", "--help"}, {"serve", "--help"}, {"check", "--help"}, {"drivers", "--help"},
           {"cameras", "--help"}, {"params", "--help"}}) {
    const Outcome help = runHost(command);
    ASSERT_EQ(help.status, 0) << command[0];
    std::istringstream words(help.out);
    for (std::string word; words >> word;) {
      if (word.rfind("--", 0) != 0 || word.size() < 4 || !std::isalpha(static_cast<unsigned char>(word[2]))) continue;
      const std::size_t end = word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", 2);
      std::string option = word.substr(0, end);
      while (!option.empty() && option.back() == '-') option.pop_back();
      std::string escaped;
      for (const char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_THAT(manual, HasSubstr(escaped)) << command[0] << ": " << option;
      ++options;
    }
  }
  EXPECT_GT(options, 40u);
}

// The frames --help says each mission format takes are the ones its writer
// takes: every other is refused as a usage error.
TEST(HelpTest, EachFormatTakesTheFramesHelpNames) {
  const Outcome help = runHost({"plan", "--help"});
  std::string words;
  for (const char c : help.out) words += c == '\n' ? ' ' : c;
  std::string squeezed;
  for (const char c : words)
    if (c != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += c;
  EXPECT_THAT(squeezed, HasSubstr("Each format takes: .plan and .waypoints home, amsl or terrain; a WPML .kmz home or "
                                  "amsl; a Litchi .csv home or terrain"));
  struct Format {
    const char* file;
    std::vector<std::string> extra;
    std::vector<std::string> takes;
  };
  const std::vector<Format> formats{{"m.plan", {}, {"home", "amsl", "terrain"}},
                                    {"m.waypoints", {}, {"home", "amsl", "terrain"}},
                                    {"m.kmz", {}, {"home", "amsl"}},
                                    {"m.csv", {"--format", "litchi"}, {"home", "terrain"}}};
  for (const Format& format : formats) {
    for (const std::string frame : {"home", "amsl", "terrain"}) {
      const TemporaryFolder folder;
      std::vector<std::string> arguments{"plan", kField, "--dem", kExamples + "/field_dem.asc", "--param",
                                         "height=60", "--param", "lineSpacing=60", "--param", "triggerDistance=30",
                                         "--frame", frame, "--out", folder / format.file, "--quiet"};
      arguments.insert(arguments.end(), format.extra.begin(), format.extra.end());
      const Outcome outcome = runHost(arguments);
      const bool takes = std::find(format.takes.begin(), format.takes.end(), frame) != format.takes.end();
      EXPECT_EQ(outcome.status, takes ? 0 : 2) << format.file << " --frame " << frame << ": " << outcome.err;
    }
  }
}

// Help and version need no plug-in: they work where none loads.
TEST(HelpTest, EachCommandShowsItsOwnHelp) {
  struct Case {
    std::vector<std::string> arguments;
    const char* starts;
    const char* holds;
    const char* lacks;
  };
  const std::vector<Case> cases{
      {{"--help"}, "Usage: vorel-host plan TARGET [options]", "vorel-host params", "Usage: vorel-host drivers [--plugin PATH]\n"},
      {{"plan", "--help"}, "Usage: vorel-host plan TARGET [options]\n", "  --dem FILE", "vorel-host drivers"},
      {{"plan", "examples/field.geojson", "-h"}, "Usage: vorel-host plan TARGET [options]\n", "  --features LIST", "vorel-host drivers"},
      {{"drivers", "--help"}, "Usage: vorel-host drivers [--plugin PATH]\n", "  --plugin PATH", "--dem"},
      {{"params", "--help"}, "Usage: vorel-host params\n", "--param KEY=VALUE", "--dem"},
      {{"cameras", "--help"}, "Usage: vorel-host cameras\n", "--camera NAME", "--dem"},
      {{"--version"}, "vorel-host " VOREL_VERSION "\n", "", "usage"},
  };
  RunOptions options;
  options.environment.emplace_back("VOREL_PLUGIN_PATH", "/nowhere/librerered.so");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const Outcome outcome = runHost(c.arguments, options);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_THAT(outcome.out, StartsWith(c.starts));
    EXPECT_THAT(outcome.out, HasSubstr(c.holds));
    EXPECT_THAT(outcome.out, Not(HasSubstr(c.lacks)));
  }
}

// The README's parameter table: each row's name and its cells, "meaning
// accepts ACCEPTS default: DEFAULT", in the README's order.
std::vector<std::pair<std::string, std::string>> readmeParameters() {
  std::ifstream readme(VOREL_README);
  std::vector<std::pair<std::string, std::string>> rows;
  bool inTable = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("| parameter | meaning (read by) | accepts | default |", 0) == 0) {
      inTable = true;
      continue;
    }
    if (!inTable || line.rfind("|---", 0) == 0) continue;
    if (line.rfind("| `", 0) != 0) break;
    std::vector<std::string> cells;
    std::stringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) cells.push_back(cell.substr(1, cell.size() - 2));
    if (cells.size() != 4) {
      ADD_FAILURE() << "a README parameter row without four cells: " << line;
      continue;
    }
    rows.emplace_back(cells[0].substr(1, cells[0].size() - 2),
                      cells[1] + " accepts " + cells[2] + " default: " + cells[3]);
  }
  return rows;
}

// `vorel-host params`: a name at the start of a line, then its text
// indented, wrapped at word breaks.
std::vector<std::pair<std::string, std::string>> listedParameters(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> listed;
  std::stringstream lines(text);
  bool inList = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) {
      inList = true;
      continue;
    }
    if (!inList) continue;
    if (line.rfind("    ", 0) != 0) {
      listed.emplace_back(line, "");
    } else if (!listed.empty()) {
      std::string& joined = listed.back().second;
      joined += (joined.empty() ? "" : " ") + line.substr(4);
    }
  }
  return listed;
}

TEST(HelpTest, ParamsListsTheReadmeTable) {
  const std::vector<std::pair<std::string, std::string>> readme = readmeParameters();
  ASSERT_GE(readme.size(), 20u) << "the README's parameter table was not found";
  const Outcome outcome = runHost({"params"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(listedParameters(outcome.out), readme);
}

// Every listed parameter is one --param checks: a value out of any range
// is refused with the parameter's name.
TEST(HelpTest, EveryListedParameterIsValidated) {
  const Outcome listed = runHost({"params"});
  for (const auto& [name, text] : listedParameters(listed.out)) {
    SCOPED_TRACE(name);
    const Outcome outcome = runHost({"plan", kField, "--param", name + "=1e300x"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, HasSubstr("--param " + name + " needs "));
  }
}

}  // namespace
}  // namespace vorel::e2e
