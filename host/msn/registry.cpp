// The process-wide planner driver registry. Its rules and extras are in
// registry_extras.h.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <strings.h>

#include "msn/driver.h"
#include "registry_extras.h"

namespace vorel::msn {

namespace {

// Under the registry's mutex; atomic, so that revision() may read the counter
// without taking the mutex.
void bumpRevision(std::size_t& counter) { __atomic_add_fetch(&counter, 1, __ATOMIC_RELEASE); }

}  // namespace

PlannerDriverManager& PlannerDriverManager::getInstance() {
  static PlannerDriverManager instance;
  return instance;
}

PlannerDriverManager::~PlannerDriverManager() = default;

// FNV-1a over the lower-cased bytes up to the first zero, so that names
// NameEqual finds equal hash alike.
std::size_t PlannerDriverManager::NameHash::operator()(const CPLString& name) const noexcept {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char* c = name.c_str(); *c != '\0'; ++c) {
    hash ^= static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(*c)));
    hash *= 1099511628211ull;
  }
  return static_cast<std::size_t>(hash);
}

bool PlannerDriverManager::NameEqual::operator()(const CPLString& a, const CPLString& b) const noexcept {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

PlannerDriver* PlannerDriverManager::getDriverByName(const CPLString& name) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = names_.find(name);
  return found != names_.end() ? PlannerDriver::FromHandle(found->second) : nullptr;
}

void PlannerDriverManager::registerDriver(PlannerDriver* driver) {
  if (driver == nullptr)
    throw std::invalid_argument("PlannerDriverManager::registerDriver: the driver record is null");
  const CPLString name = driver->name();
  if (name.c_str()[0] == '\0')
    throw std::invalid_argument("PlannerDriverManager::registerDriver: the driver record has no name");
  const std::lock_guard<std::mutex> lock(mutex_);
  if (names_.count(name) != 0)
    throw std::invalid_argument("PlannerDriverManager::registerDriver: a driver named \"" + name +
                                "\" is already registered");
  // Every allocation happens before the first change: room for the record,
  // then the name entry. Taking the record into the reserved room cannot fail.
  records_.reserve(records_.size() + 1);
  names_.emplace(name, PlannerDriver::ToHandle(driver));
  records_.emplace_back(driver);
  bumpRevision(revision_);
}

std::unique_ptr<PlannerDriver> deregisterDriver(PlannerDriverManager& registry, PlannerDriver* driver) {
  using Internals = PlannerDriverManagerInternals;
  const std::lock_guard<std::mutex> lock(Internals::mutex(registry));
  std::vector<std::unique_ptr<PlannerDriver>>& records = Internals::records(registry);
  const auto record =
      std::find_if(records.begin(), records.end(),
                   [driver](const std::unique_ptr<PlannerDriver>& kept) { return kept.get() == driver; });
  if (driver == nullptr || record == records.end())
    throw std::invalid_argument("deregisterDriver: the registry does not hold that record");
  // The entry is found by its handle: the record's name may have been changed
  // since it was registered.
  auto& names = Internals::names(registry);
  void* const handle = PlannerDriver::ToHandle(driver);
  const auto entry =
      std::find_if(names.begin(), names.end(), [handle](const auto& kept) { return kept.second == handle; });
  if (entry != names.end()) names.erase(entry);
  std::unique_ptr<PlannerDriver> released = std::move(*record);
  records.erase(record);
  bumpRevision(Internals::revision(registry));
  return released;
}

std::vector<PlannerDriver*> drivers(PlannerDriverManager& registry) {
  using Internals = PlannerDriverManagerInternals;
  const std::lock_guard<std::mutex> lock(Internals::mutex(registry));
  std::vector<PlannerDriver*> listed;
  listed.reserve(Internals::records(registry).size());
  for (const std::unique_ptr<PlannerDriver>& record : Internals::records(registry)) listed.push_back(record.get());
  return listed;
}

std::size_t revision(PlannerDriverManager& registry) {
  return __atomic_load_n(&PlannerDriverManagerInternals::revision(registry), __ATOMIC_ACQUIRE);
}

}  // namespace vorel::msn
