#include "msn/driver.h"

#include <strings.h>

namespace vorel::msn {

PlannerDriver::PlannerDriver(const CPLString& name, const CPLString& description)
    : replanFunction(nullptr), name_(name), description_(description) {}

PlannerDriver::PlannerDriver(const PlannerDriver& other) = default;

PlannerDriver& PlannerDriver::operator=(const PlannerDriver& other) = default;

// Members are destroyed in reverse order: the description, then the name.
PlannerDriver::~PlannerDriver() = default;

bool PlannerDriver::operator==(const PlannerDriver& other) const {
  // Compared as zero-terminated texts: whatever follows an embedded zero byte
  // does not count.
  const CPLString mine = name_;
  const CPLString theirs = other.name_;
  return strcasecmp(mine.c_str(), theirs.c_str()) == 0;
}

CPLString& PlannerDriver::name() { return name_; }
CPLString PlannerDriver::name() const { return name_; }
CPLString& PlannerDriver::description() { return description_; }
CPLString PlannerDriver::description() const { return description_; }

void* PlannerDriver::ToHandle(PlannerDriver* driver) { return driver; }
PlannerDriver* PlannerDriver::FromHandle(void* handle) { return static_cast<PlannerDriver*>(handle); }

PlannerDriverManager::PlannerDriverManager() : revision_(0), names_(8) {
  names_.max_load_factor(1.0f);
}

}  // namespace vorel::msn
