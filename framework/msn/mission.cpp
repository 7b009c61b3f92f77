/*
 * Passes the documents' default construction, copying and assignment down to Mission and Entity.
 * No document contents are duplicated: a copied or assigned handle shares its source's state, so a
 * change through one shows in both.
 */
#include "msn/mission.h"

namespace vorel::msn {

// Each default is built by its own constructor call and lives until the
// six-argument constructor returns.
Mission::Mission() : Mission(CPLString(), Player(), Player(), Entity(), Entity(), CPLString()) {}
Plan::Plan() : Plan(CPLString(), Player(), Player(), Entity(), Entity(), CPLString()) {}
Order::Order() : Order(CPLString(), Player(), Player(), Entity(), Entity(), CPLString()) {}
Project::Project() : Project(CPLString(), Player(), Player(), Entity(), Entity(), CPLString()) {}

// The type tag travels with the shared state: a Mission copied from a Plan still reads "ENT_Plan",
// yet its virtual calls run Mission's versions.
Mission::Mission(const Mission& other) : Entity(other) {}
Plan::Plan(const Plan& other) : Mission(other) {}
Order::Order(const Order& other) : Mission(other) {}
Project::Project(const Project& other) : Mission(other) {}

Plan& Plan::operator=(const Plan& other) {
  Mission::operator=(other);
  return *this;
}

Order& Order::operator=(const Order& other) {
  Mission::operator=(other);
  return *this;
}

Project& Project::operator=(const Project& other) {
  Mission::operator=(other);
  return *this;
}

Plan::~Plan() = default;

}  // namespace vorel::msn
