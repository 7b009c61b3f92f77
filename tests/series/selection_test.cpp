// Which features a --features text selects, and the texts it refuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "options.h"
#include "series/series.h"

namespace vorel::app {
namespace {

using ::testing::HasSubstr;

struct Selected {
  const char* text;
  long long featureCount;
  std::vector<long long> indices;
};

TEST(FeatureSelection, SelectsIndicesAndRangesAscendingAndOnce) {
  const std::vector<Selected> cases{
      {"all", 4, {0, 1, 2, 3}},
      {"all", 0, {}},
      {"2", 3, {2}},
      {"0,3-7", 8, {0, 3, 4, 5, 6, 7}},
      {"5-5", 6, {5}},
      {"7,1,3-4", 8, {1, 3, 4, 7}},
      {"2-4,3-5,4", 6, {2, 3, 4, 5}},
  };
  for (const Selected& c : cases)
    EXPECT_EQ(FeatureSelection::parse(c.text).resolve(c.featureCount, "layer"), c.indices) << c.text;
}

TEST(FeatureSelection, RefusesTextsThatAreNoSelection) {
  for (const char* text : {"", "ALL", "1,", ",1", "1,,2", "-3", "3-", "a", "1-2-3", "1.5", " 1",
                           "99999999999999999999"}) {
    EXPECT_THROW(FeatureSelection::parse(text), UsageError) << "'" << text << "'";
  }
  try {
    FeatureSelection::parse("7-3");
    FAIL() << "a backwards range was taken";
  } catch (const UsageError& error) {
    EXPECT_THAT(error.what(), HasSubstr("write it 3-7"));
  }
}

TEST(FeatureSelection, NamesTheLayerWhenAnIndexIsBeyondIt) {
  const FeatureSelection selection = FeatureSelection::parse("1,4-9");
  try {
    selection.resolve(6, "layer 'plots' of 'farm.gpkg'");
    FAIL() << "an index beyond the layer was taken";
  } catch (const UsageError& error) {
    EXPECT_STREQ(error.what(), "layer 'plots' of 'farm.gpkg' has 6 features; --features 9 is out of range");
  }
  EXPECT_EQ(selection.resolve(10, "layer").size(), 7u);
}

}  // namespace
}  // namespace vorel::app
