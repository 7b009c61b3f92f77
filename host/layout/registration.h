#pragma once

// Registering a layout driver from every planner that is built, on any
// thread, cheaply: the first call registers it (unless the name is already
// taken, which leaves that record alone), later calls only check that the
// registry has not changed since the name was last seen in it, without a lock.
// A removal or any other registration changes the registry, so the next call
// looks again and registers the driver anew if it is gone.

#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>

#include "msn/driver.h"
#include "msn/registry_extras.h"

namespace vorel::layout {

class DriverRegistration {
 public:
  DriverRegistration(const char* name, const char* description, msn::PlannerDriver::ReplanFunction replan)
      : name_(name), description_(description), replan_(replan) {}

  void ensure() {
    msn::PlannerDriverManager& registry = msn::PlannerDriverManager::getInstance();
    if (seenAt_.load(std::memory_order_acquire) == msn::revision(registry)) return;
    // The look-up and the registration must be one step, or two threads both
    // miss the name and the second registration throws.
    const std::lock_guard<std::mutex> lock(registering_);
    // Read before the look-up: a change after it makes the two differ.
    const std::size_t revision = msn::revision(registry);
    if (registry.getDriverByName(name_) != nullptr) {
      seenAt_.store(revision, std::memory_order_release);
      return;
    }
    auto driver = std::make_unique<msn::PlannerDriver>(name_, description_);
    driver->replanFunction = replan_;
    registry.registerDriver(driver.get());
    driver.release();  // the registry owns it now
  }

 private:
  const char* name_;
  const char* description_;
  msn::PlannerDriver::ReplanFunction replan_;
  std::mutex registering_;
  std::atomic<std::size_t> seenAt_{std::numeric_limits<std::size_t>::max()};
};

}  // namespace vorel::layout
