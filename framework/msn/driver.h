#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <cpl_string.h>

#include "msn/progress.h"
#include "vorel_export.h"

namespace vorel::msn {

class Planner;
class Plan;
class Target;

// A planner driver record: the function that plans a target, the name the
// registry finds it under, and a readable description.
class VOREL_API PlannerDriver {
 public:
  using ReplanFunction = void (*)(Planner& caller, Plan& plan, Target& target, bool isLastOne,
                                  ProgressFunction progress);

  PlannerDriver(const CPLString& name, const CPLString& description);  // replanFunction null
  PlannerDriver(const PlannerDriver& other);
  PlannerDriver& operator=(const PlannerDriver& other);
  ~PlannerDriver();

  // Names equal ignoring the case of letters, compared as zero-terminated
  // texts; the functions and descriptions are not compared.
  bool operator==(const PlannerDriver& other) const;

  CPLString& name();
  CPLString name() const;
  CPLString& description();
  CPLString description() const;

  static void* ToHandle(PlannerDriver* driver);
  static PlannerDriver* FromHandle(void* handle);

  ReplanFunction replanFunction;

 private:
  CPLString name_;
  CPLString description_;
};

// The process-wide planner driver registry.
//
// Rules kept by the mission library: one registry per process, the same for
// every plug-in; names are looked up ignoring the case of letters, as the
// record's own equality compares them; every call takes the registry's mutex;
// the registry owns the records it keeps and frees them when the process ends.
class VOREL_API PlannerDriverManager {
 public:
  static PlannerDriverManager& getInstance();

  // The record registered under that name, or null. The record stays the
  // registry's.
  PlannerDriver* getDriverByName(const CPLString& name);

  // Keeps the record, which the registry owns from then on. Throws
  // std::invalid_argument for a null record, an empty name or a name already
  // registered; when it throws, the caller still owns the record.
  void registerDriver(PlannerDriver* driver);

  // Removes the record and hands it back to the caller; throws
  // std::invalid_argument if the registry does not hold it.
  std::unique_ptr<PlannerDriver> deregisterDriver(PlannerDriver* driver);

  // The records in the order they were registered; they stay the registry's.
  std::vector<PlannerDriver*> drivers();

  // Bumped on every registration and removal.
  std::size_t revision();

  PlannerDriverManager(const PlannerDriverManager&) = delete;
  PlannerDriverManager& operator=(const PlannerDriverManager&) = delete;

 private:
  friend struct PlannerDriverManagerInspector;  // lets tests examine a fresh registry

  PlannerDriverManager();  // plug-in
  ~PlannerDriverManager();  // mission library: frees the records

  struct NameHash {
    std::size_t operator()(const CPLString& name) const noexcept;  // mission library
  };
  struct NameEqual {
    bool operator()(const CPLString& a, const CPLString& b) const noexcept;  // mission library
  };

  std::size_t revision_;
  // Name to record handle (PlannerDriver::ToHandle).
  std::unordered_map<CPLString, void*, NameHash, NameEqual> names_;
  std::vector<std::unique_ptr<PlannerDriver>> records_;  // registration order
  std::mutex mutex_;
};

}  // namespace vorel::msn

// Function pointer, name, description (order checked by a test).
static_assert(sizeof(vorel::msn::PlannerDriver) ==
              sizeof(vorel::msn::PlannerDriver::ReplanFunction) + 2 * sizeof(CPLString));
