// The process-wide planner driver registry.
//
// Rules of this library: one registry per process, made on first use; names
// are found ignoring the case of letters, compared as zero-terminated texts
// as PlannerDriver's own equality does; every call holds the registry's mutex;
// the registry owns the records it keeps, frees them when it is destroyed at
// process exit, and registers either completely or not at all.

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

namespace vorel::msn {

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
  ++revision_;
}

std::unique_ptr<PlannerDriver> PlannerDriverManager::deregisterDriver(PlannerDriver* driver) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto record =
      std::find_if(records_.begin(), records_.end(),
                   [driver](const std::unique_ptr<PlannerDriver>& kept) { return kept.get() == driver; });
  if (driver == nullptr || record == records_.end())
    throw std::invalid_argument(
        "PlannerDriverManager::deregisterDriver: the registry does not hold that record");
  // The entry is found by its handle: the record's name may have been changed
  // since it was registered.
  void* const handle = PlannerDriver::ToHandle(driver);
  const auto entry = std::find_if(names_.begin(), names_.end(),
                                  [handle](const auto& kept) { return kept.second == handle; });
  if (entry != names_.end()) names_.erase(entry);
  std::unique_ptr<PlannerDriver> released = std::move(*record);
  records_.erase(record);
  ++revision_;
  return released;
}

std::vector<PlannerDriver*> PlannerDriverManager::drivers() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PlannerDriver*> listed;
  listed.reserve(records_.size());
  for (const std::unique_ptr<PlannerDriver>& record : records_) listed.push_back(record.get());
  return listed;
}

std::size_t PlannerDriverManager::revision() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return revision_;
}

}  // namespace vorel::msn
