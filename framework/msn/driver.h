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

// The process-wide planner driver registry: the one a host's mission library
// keeps, where plug-ins register their drivers and find one another's.
class VOREL_API PlannerDriverManager {
 public:
  // The one registry of the process, the same for every call and plug-in.
  static PlannerDriverManager& getInstance();

  // The record registered under that name, or null. The record stays the
  // registry's.
  PlannerDriver* getDriverByName(const CPLString& name);

  // Keeps the record, so that a later lookup of its name finds it; the
  // registry owns it from then on. If the call throws, nothing is registered
  // and the record is still the caller's: Register_Rerered relies on this to
  // free its record when registration fails.
  void registerDriver(PlannerDriver* driver);

  PlannerDriverManager(const PlannerDriverManager&) = delete;
  PlannerDriverManager& operator=(const PlannerDriverManager&) = delete;

 private:
  // The mission library's own access to the fields; no host relies on it.
  friend struct PlannerDriverManagerInternals;

  // Plug-in: the first field zero, the name map empty with 8 buckets and a
  // maximum load factor of 1.0.
  PlannerDriverManager();
  ~PlannerDriverManager();  // mission library

  struct NameHash {
    std::size_t operator()(const CPLString& name) const noexcept;  // mission library
  };
  struct NameEqual {
    bool operator()(const CPLString& a, const CPLString& b) const noexcept;  // mission library
  };

  // Pointer-sized and zero at construction; what it counts is the mission
  // library's.
  std::size_t revision_;
  // Name to record handle (PlannerDriver::ToHandle).
  std::unordered_map<CPLString, void*, NameHash, NameEqual> names_;
  // The mission library's own fields.
  std::vector<std::unique_ptr<PlannerDriver>> records_;
  std::mutex mutex_;
};

}  // namespace vorel::msn

// Function pointer, name, description (order checked by a test).
static_assert(sizeof(vorel::msn::PlannerDriver) ==
              sizeof(vorel::msn::PlannerDriver::ReplanFunction) + 2 * sizeof(CPLString));
