// The process-wide planner driver registry. This program replaces the global
// allocator so that a test can fail the n-th allocation and see a record
// freed.

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "failing_allocator.h"
#include "msn/driver.h"
#include "msn/registry_extras.h"

namespace {

using vorel::msn::PlannerDriver;
using vorel::msn::PlannerDriverManager;
using vorel::msn::PlannerDriverManagerInternals;
using vorel::test::FailingAllocator;

std::unique_ptr<PlannerDriver> record(const char* name) {
  return std::make_unique<PlannerDriver>(name, "a test driver");
}

// Registers a record and hands the registry's ownership back at the end.
class RegisteredDriver {
 public:
  explicit RegisteredDriver(const char* name) : record_(record(name).release()) {
    PlannerDriverManager::getInstance().registerDriver(record_);
  }
  ~RegisteredDriver() { deregisterDriver(PlannerDriverManager::getInstance(), record_); }
  RegisteredDriver(const RegisteredDriver&) = delete;
  RegisteredDriver& operator=(const RegisteredDriver&) = delete;
  PlannerDriver* get() const { return record_; }

 private:
  PlannerDriver* record_;
};

TEST(RegistryInstance, IsOnePerProcess) {
  EXPECT_EQ(&PlannerDriverManager::getInstance(), &PlannerDriverManager::getInstance());
}

struct LookupCase {
  const char* asked;
  bool found;
};

class LookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, NamesAreFoundIgnoringTheCaseOfLetters) {
  RegisteredDriver driver("CaseTest");
  PlannerDriver* found = PlannerDriverManager::getInstance().getDriverByName(GetParam().asked);
  EXPECT_EQ(found, GetParam().found ? driver.get() : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Spellings, LookupTest,
                         ::testing::Values(LookupCase{"CaseTest", true}, LookupCase{"casetest", true},
                                           LookupCase{"CASETEST", true}, LookupCase{"cAsEtEsT", true},
                                           LookupCase{"CaseTest ", false}, LookupCase{"CaseTes", false},
                                           LookupCase{"", false}, LookupCase{"Unknown", false}));

TEST(Registration, KeepsRecordsInOrderAndCountsChanges) {
  PlannerDriverManager& registry = PlannerDriverManager::getInstance();
  const std::vector<PlannerDriver*> before = drivers(registry);
  const std::size_t revisionBefore = revision(registry);
  {
    RegisteredDriver first("OrderFirst");
    RegisteredDriver second("OrderSecond");

    std::vector<PlannerDriver*> expected = before;
    expected.push_back(first.get());
    expected.push_back(second.get());
    EXPECT_EQ(drivers(registry), expected);
    EXPECT_EQ(revision(registry), revisionBefore + 2);
  }
  EXPECT_EQ(drivers(registry), before);
  EXPECT_EQ(revision(registry), revisionBefore + 4);
}

TEST(Registration, DeregisterHandsTheRecordBack) {
  PlannerDriverManager& registry = PlannerDriverManager::getInstance();
  PlannerDriver* kept = record("HandBack").release();
  registry.registerDriver(kept);

  std::unique_ptr<PlannerDriver> returned = deregisterDriver(registry, kept);

  EXPECT_EQ(returned.get(), kept);
  EXPECT_EQ(registry.getDriverByName("HandBack"), nullptr);
  EXPECT_THROW(deregisterDriver(registry, kept), std::invalid_argument);
  EXPECT_THROW(deregisterDriver(registry, nullptr), std::invalid_argument);
  registry.registerDriver(returned.get());
  EXPECT_EQ(deregisterDriver(registry, returned.release()).get(), kept) << "a record may come back";
}

TEST(Registration, DeregisterFindsARecordWhoseNameWasChanged) {
  PlannerDriverManager& registry = PlannerDriverManager::getInstance();
  PlannerDriver* kept = record("BeforeRename").release();
  registry.registerDriver(kept);
  kept->name() = "AfterRename";

  const std::unique_ptr<PlannerDriver> returned = deregisterDriver(registry, kept);

  EXPECT_EQ(registry.getDriverByName("BeforeRename"), nullptr) << "no entry is left naming the freed record";
  EXPECT_EQ(registry.getDriverByName("AfterRename"), nullptr);
}

struct RefusalCase {
  const char* name;  // null: a null record
  const char* why;
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, IsRefusedAndTheCallerStillOwnsTheRecord) {
  PlannerDriverManager& registry = PlannerDriverManager::getInstance();
  RegisteredDriver taken("Taken");
  const std::vector<PlannerDriver*> before = drivers(registry);
  const std::size_t revisionBefore = revision(registry);
  std::unique_ptr<PlannerDriver> refused = GetParam().name != nullptr ? record(GetParam().name) : nullptr;

  try {
    registry.registerDriver(refused.get());
    FAIL() << "accepted " << GetParam().why;
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("registerDriver"), std::string::npos) << error.what();
  }

  EXPECT_EQ(drivers(registry), before);
  EXPECT_EQ(revision(registry), revisionBefore);
  EXPECT_EQ(registry.getDriverByName("Taken"), taken.get());
  // `refused` frees the record here; had the registry kept it, the sanitizer
  // would see it freed twice.
}

INSTANTIATE_TEST_SUITE_P(Records, RefusalTest,
                         ::testing::Values(RefusalCase{nullptr, "a null record"},
                                           RefusalCase{"", "an empty name"},
                                           RefusalCase{"Taken", "a name already taken"},
                                           RefusalCase{"TAKEN", "a name taken in other letters"}));

TEST(Ownership, DestroyingARegistryFreesTheRecordsItKeeps) {
  auto registry = PlannerDriverManagerInternals::fresh();
  PlannerDriver* kept = record("Owned").release();
  registry->registerDriver(kept);
  FailingAllocator::watchRelease(kept);

  registry.reset();

  EXPECT_TRUE(FailingAllocator::watchedBlockReleased());
  FailingAllocator::watchRelease(nullptr);
}

TEST(Ownership, AFailedAllocationRegistersNothing) {
  auto registry = PlannerDriverManagerInternals::fresh();
  PlannerDriver* existing = record("AlreadyThereWithALongName").release();
  registry->registerDriver(existing);

  int failures = 0;
  for (long allowed = 0;; ++allowed) {
    auto candidate = record("ANameLongEnoughToBeAllocated");
    FailingAllocator::start(allowed + 1);
    try {
      registry->registerDriver(candidate.get());
    } catch (const std::bad_alloc&) {
      FailingAllocator::stop();
      ++failures;
      EXPECT_EQ(registry->getDriverByName("ANameLongEnoughToBeAllocated"), nullptr) << allowed;
      EXPECT_EQ(drivers(*registry), std::vector<PlannerDriver*>{existing}) << allowed;
      EXPECT_EQ(revision(*registry), 1u) << allowed;
      continue;  // `candidate` is still ours and goes here
    }
    FailingAllocator::stop();
    EXPECT_EQ(registry->getDriverByName("ANameLongEnoughToBeAllocated"), candidate.release());
    break;
  }
  EXPECT_GE(failures, 3) << "the name, the record's room and the name entry are each allocated";
  EXPECT_EQ(registry->getDriverByName("AlreadyThereWithALongName"), existing);
}

}  // namespace
