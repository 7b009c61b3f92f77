// Register_Rerered against the process-wide registry, and the driver record.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "msn/driver.h"
#include "msn/registry_extras.h"
#include "support.h"
#include "zuruzivizevada.h"

namespace {

using vorel::msn::Plan;
using vorel::msn::Planner;
using vorel::msn::PlannerDriver;
using vorel::msn::PlannerDriverManager;
using vorel::msn::PlannerDriverManagerInternals;
using vorel::msn::Target;
using vorel::msn::ZuruzivIzevada;

// Does nothing when called. The tests use its address, which lets them tell a foreign record from
// one that points to StaticReplan.
void foreignDriver(Planner&, Plan&, Target&, bool, vorel::msn::ProgressFunction) {}

// Every test starts with no "Rerered" record and leaves none behind.
class RegistrationTest : public ::testing::Test {
 protected:
  // The registry lasts as long as the process, so a record left by another test would turn a first
  // registration into a repeated one.
  void SetUp() override { removeRerered(); }
  void TearDown() override { removeRerered(); }

  static void removeRerered() {
    PlannerDriverManager& registry = PlannerDriverManager::getInstance();
    // The lookup ignores case, so this also removes the "RERERED" record that one of the tests
    // registers.
    if (PlannerDriver* record = registry.getDriverByName("Rerered")) deregisterDriver(registry, record);
  }
  static int countNamed(const char* name) {
    int count = 0;
    // A lookup by name returns a single record and cannot reveal duplicates, so the whole list is
    // walked. The comparison here is case-sensitive, unlike the lookup.
    for (PlannerDriver* record : drivers(PlannerDriverManager::getInstance()))
      if (record->name() == name) ++count;
    return count;
  }
};

TEST_F(RegistrationTest, FirstCallRegistersOneRecordWithTheThreeValues) {
  Register_Rerered();

  PlannerDriver* record = PlannerDriverManager::getInstance().getDriverByName("Rerered");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(countNamed("Rerered"), 1);
  EXPECT_EQ(record->replanFunction, &ZuruzivIzevada::StaticReplan);
  EXPECT_EQ(std::string(record->name()), "Rerered");
  EXPECT_EQ(std::string(record->description()), "Rerered Planner");
}

TEST_F(RegistrationTest, LaterCallsChangeNothing) {
  Register_Rerered();
  PlannerDriverManager& registry = PlannerDriverManager::getInstance();
  PlannerDriver* first = registry.getDriverByName("Rerered");
  // Taken after the first registration, so the first call's own change is not counted against the
  // later ones.
  const std::size_t revisionBefore = revision(registry);

  Register_Rerered();
  Register_Rerered();

  // The same address rules out a replaced record, the unchanged revision rules out a new
  // registration, and the count rules out a second record beside the first.
  EXPECT_EQ(registry.getDriverByName("Rerered"), first);
  EXPECT_EQ(revision(registry), revisionBefore);
  EXPECT_EQ(countNamed("Rerered"), 1);
}

TEST_F(RegistrationTest, ForeignRecordOfTheSameNameIsLeftAsItIs) {
  // The name differs from "Rerered" in case alone, which is enough for the registry to treat it as
  // taken.
  auto foreign = std::make_unique<PlannerDriver>("RERERED", "someone else's");
  foreign->replanFunction = &foreignDriver;
  // The address is read before release(), which empties the unique pointer as it hands the record
  // on.
  PlannerDriver* record = foreign.get();
  PlannerDriverManager::getInstance().registerDriver(foreign.release());

  Register_Rerered();

  EXPECT_EQ(PlannerDriverManager::getInstance().getDriverByName("Rerered"), record);
  EXPECT_EQ(record->replanFunction, &foreignDriver);
  EXPECT_EQ(std::string(record->description()), "someone else's");
  // The record keeps its own spelling even though it is found under another one.
  EXPECT_EQ(std::string(record->name()), "RERERED");
}

// Eight buckets are asked for; the standard library may round the count up.
// The registry is built here, so its constructor is the plug-in's.
TEST(RegistryConstruction, StartsEmptyWithAtLeastEightBucketsAndLoadFactorOne) {
  using Internals = PlannerDriverManagerInternals;
  const Internals::Owned registry = Internals::fresh();
  EXPECT_EQ(Internals::revision(*registry), 0u);
  EXPECT_TRUE(Internals::names(*registry).empty());
  EXPECT_GE(Internals::names(*registry).bucket_count(), 8u);
  // At this load factor a hash table holds as many names as it has buckets, so at least eight fit
  // before it has to rehash.
  EXPECT_EQ(Internals::names(*registry).max_load_factor(), 1.0f);
  EXPECT_TRUE(Internals::records(*registry).empty());
}

// The record -------------------------------------------------------------

struct EqualityCase {
  // The names are std::string so that a case can carry a zero byte within the text.
  std::string left;
  std::string right;
  bool equal;
};

class DriverEquality : public ::testing::TestWithParam<EqualityCase> {};

TEST_P(DriverEquality, ComparesNamesIgnoringCaseOnly) {
  const EqualityCase& c = GetParam();
  // Descriptions and functions differ in each case, so a pair expected to be equal also proves
  // that neither takes part in the comparison.
  PlannerDriver left(c.left, "one description");
  PlannerDriver right(c.right, "another description");
  right.replanFunction = &foreignDriver;
  EXPECT_EQ(left == right, c.equal);
  // Swapping the operands checks that the comparison is symmetric.
  EXPECT_EQ(right == left, c.equal);
}

// The trailing space in "Rerered " shows that nothing is trimmed. The last pair passes a length of
// 9, for five letters, the zero byte and three more letters, because a string built from the bare
// literal would already end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Names, DriverEquality,
    ::testing::Values(EqualityCase{"Rerered", "Rerered", true}, EqualityCase{"Rerered", "RERERED", true},
                      EqualityCase{"Rerered", "rErErEd", true}, EqualityCase{"Rerered", "Rerered ", false},
                      EqualityCase{"Rerered", "Ribbon", false}, EqualityCase{"", "", true},
                      // Compared as zero-terminated texts: what follows a zero byte is not seen.
                      EqualityCase{std::string("Block\0one", 9), std::string("BLOCK\0two", 9), true}));

TEST(DriverRecord, NameAndDescriptionConstructorLeavesNoFunction) {
  PlannerDriver record("Ribbon", "lines");
  // The null matters to replanning, which treats a record without a function as if the driver were
  // missing.
  EXPECT_EQ(record.replanFunction, nullptr);
  EXPECT_EQ(std::string(record.name()), "Ribbon");
  EXPECT_EQ(std::string(record.description()), "lines");
}

TEST(DriverRecord, CopyAndAssignmentTakeAllThreeFields) {
  PlannerDriver source("Block", "areas");
  source.replanFunction = &foreignDriver;

  PlannerDriver copy(source);
  // Starts with other texts and no function, so a field that the assignment skipped would keep a
  // visibly different value.
  PlannerDriver assigned("other", "other");
  assigned = source;

  for (const PlannerDriver* record : {&copy, &assigned}) {
    EXPECT_EQ(record->replanFunction, &foreignDriver);
    EXPECT_EQ(std::string(record->name()), "Block");
    EXPECT_EQ(std::string(record->description()), "areas");
  }
  PlannerDriver& self = assigned;
  // Self-assignment must not clear the texts before copying them from the same object.
  assigned = self;
  EXPECT_EQ(std::string(assigned.name()), "Block");
}

TEST(DriverRecord, MutableAccessorsReachTheFieldsAndConstOnesCopy) {
  PlannerDriver record("Block", "areas");
  // The non-const accessors return references to the fields, so both the assignment and the append
  // change the record in place.
  record.name() = "Renamed";
  record.description() += "!";
  const PlannerDriver& view = record;
  CPLString copy = view.name();
  // The text read through the const view is a separate string, so changing it leaves the record's
  // name at "Renamed".
  copy = "changed";
  EXPECT_EQ(std::string(view.name()), "Renamed");
  EXPECT_EQ(std::string(view.description()), "areas!");
}

TEST(DriverRecord, HandlesRoundTripAndNullStaysNull) {
  PlannerDriver record("Block", "areas");
  void* handle = PlannerDriver::ToHandle(&record);
  // The handle is the record's own address, so the conversion allocates nothing and the record
  // must outlive it.
  EXPECT_EQ(handle, static_cast<void*>(&record));
  EXPECT_EQ(PlannerDriver::FromHandle(handle), &record);
  EXPECT_EQ(PlannerDriver::ToHandle(nullptr), nullptr);
  EXPECT_EQ(PlannerDriver::FromHandle(nullptr), nullptr);
}

// Offsets are measured from the start of the record, and exact sums mean no padding between the
// fields. With 8-byte pointers, the name starts at byte 8 and the description at 8 plus the size
// of a CPLString. Reordering the fields or adding one before the description breaks these sums.
TEST(DriverRecord, LayoutIsFunctionThenNameThenDescription) {
  PlannerDriver record("Block", "areas");
  const char* base = reinterpret_cast<const char*>(&record);
  EXPECT_EQ(reinterpret_cast<const char*>(&record.replanFunction) - base, 0);
  EXPECT_EQ(reinterpret_cast<const char*>(&record.name()) - base,
            static_cast<std::ptrdiff_t>(sizeof(PlannerDriver::ReplanFunction)));
  EXPECT_EQ(reinterpret_cast<const char*>(&record.description()) - base,
            static_cast<std::ptrdiff_t>(sizeof(PlannerDriver::ReplanFunction) + sizeof(CPLString)));
}

}  // namespace
