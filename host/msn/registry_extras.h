#pragma once

// This mission library's planner driver registry: its own rules, and the
// extras it offers beyond what a host promises in msn/driver.h. vorel-host
// lists the drivers with them and tests remove the records they registered;
// a plug-in relies on none of it.
//
// Rules of this registry:
// - One per process, made on first use and destroyed at process exit, when it
//   frees the records it keeps.
// - Names are found ignoring the case of letters, compared as zero-terminated
//   texts as PlannerDriver's own equality does.
// - registerDriver refuses a null record, an empty name and a name already
//   registered with std::invalid_argument. It registers either completely or
//   not at all: on any exception, std::bad_alloc included, the registry is as
//   it was and the caller still owns the record.
// - Every call holds the registry's mutex, so the registry may be used from
//   several threads; revision() alone reads its counter atomically instead,
//   so that a driver's registration can check cheaply that nothing changed.
// - Fields: the first counts registrations and removals; after the name map
//   come the records in registration order and the mutex.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "msn/driver.h"
#include "vorel_export.h"

namespace vorel::msn {

// Extras of this registry, found by argument-dependent lookup:
// `drivers(PlannerDriverManager::getInstance())`.

// Removes the record and hands it back to the caller; throws
// std::invalid_argument if the registry does not hold it.
VOREL_API std::unique_ptr<PlannerDriver> deregisterDriver(PlannerDriverManager& registry,
                                                          PlannerDriver* driver);

// The records in the order they were registered; they stay the registry's.
VOREL_API std::vector<PlannerDriver*> drivers(PlannerDriverManager& registry);

// Bumped on every registration and removal. Does not take the registry's
// mutex.
VOREL_API std::size_t revision(PlannerDriverManager& registry);

// The registry's fields, for the functions above and for tests, which also
// build registries of their own, apart from the process's one.
struct PlannerDriverManagerInternals {
  using Owned = std::unique_ptr<PlannerDriverManager, void (*)(PlannerDriverManager*)>;

  static Owned fresh() {
    return {new PlannerDriverManager(), [](PlannerDriverManager* registry) { delete registry; }};
  }
  static std::size_t& revision(PlannerDriverManager& registry) { return registry.revision_; }
  static auto& names(PlannerDriverManager& registry) { return registry.names_; }
  static std::vector<std::unique_ptr<PlannerDriver>>& records(PlannerDriverManager& registry) {
    return registry.records_;
  }
  static std::mutex& mutex(PlannerDriverManager& registry) { return registry.mutex_; }
};

}  // namespace vorel::msn
