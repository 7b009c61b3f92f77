// Mission documents: Mission, Plan, Order and Project.
//
// Rules of this library:
// - A document keeps its six constructor arguments as given: the players and
//   entities as handles on the caller's objects, not copies of their states.
//   It also has a stage (the integer 0 at first), a list of subsets, an
//   optional selection, a roadmap (a new Entity at first) and a route.
// - The setters replace the kept handle; the getters return a handle on it.
//   selection() without a selection returns a new, empty Mission.
// - A document never links to itself, directly or through the documents it
//   links to, since such a cycle would keep every state in it alive for ever:
//   append() and insert() answer false, the setters throw
//   std::invalid_argument.
// - Mission: append() adds a subset at the end; insert(i, m) puts it before
//   subset i, 0 to count allowed; remove(name) removes the first subset of that
//   name; remove(i) removes subset i; each answers false when it changes
//   nothing. clear() empties the subsets and leaves the route.
// - Plan: remove(name) is Mission's; remove(i) removes route point i; clear()
//   empties the route as well as the subsets. path() is a handle on the
//   plan's own route, so writes through it reach the plan.
// - uponsync() and downsync() have nothing to synchronise with on this host:
//   they report completion (1.0) to the progress callback, if there is one.
// - Order::create() makes a Plan whose commander is the order's commander,
//   with the other arguments as given, keeps it as the order's last subset and
//   returns it.
// - Project: close() empties the subsets, the selection and the route;
//   saveAs() writes a small JSON description (type, name, description, stage,
//   subsets, number of route points) to the given path and nowhere else, in
//   the format "JSON" (an empty format means the same); getEntity() returns the
//   subset whose state has the given address, or throws std::out_of_range.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <cpl_string.h>
#include <cpl_vsi.h>

#include "msn/mission.h"
#include "msn/route.h"
#include "states.h"

namespace vorel::msn {

namespace impl {

DocumentState::DocumentState(CPLString type, const CPLString& name, const Player& commander,
                             const Player& performer, const Entity& origination, const Entity& destination,
                             const CPLString& description)
    : ShapedState(std::move(type), Geometry()),
      name(name),
      commander(commander),
      performer(performer),
      origination(origination),
      destination(destination),
      description(description),
      stage(0) {}

}  // namespace impl

namespace {

using impl::DocumentState;

std::shared_ptr<EntityState> newDocument(const char* type, const CPLString& name, const Player& commander,
                                         const Player& performer, const Entity& origination,
                                         const Entity& destination, const CPLString& description) {
  return std::make_shared<DocumentState>(type, name, commander, performer, origination, destination,
                                         description);
}

DocumentState& document(const Entity& entity, const char* operation) {
  return impl::documentState(entity, operation);
}

// Whether target is start's state or can be reached from it through the
// entities documents link to.
bool reaches(const Entity& start, const EntityState* target) {
  std::vector<const EntityState*> pending{start.sharedState().get()};
  std::unordered_set<const EntityState*> seen;
  while (!pending.empty()) {
    const EntityState* state = pending.back();
    pending.pop_back();
    if (state == target) return true;
    if (!seen.insert(state).second) continue;
    const auto* linked = dynamic_cast<const DocumentState*>(state);
    if (linked == nullptr) continue;
    for (const Entity* entity :
         {static_cast<const Entity*>(&linked->commander), static_cast<const Entity*>(&linked->performer),
          &linked->origination, &linked->destination, &linked->roadmap})
      pending.push_back(entity->sharedState().get());
    for (const Mission& subset : linked->subsets) pending.push_back(subset.sharedState().get());
    if (linked->selection) pending.push_back(linked->selection->sharedState().get());
  }
  return false;
}

bool wouldCycle(const Entity& document, const Entity& linked) {
  return reaches(linked, document.sharedState().get());
}

void checkLink(const Entity& document, const Entity& linked, const char* operation) {
  if (wouldCycle(document, linked))
    throw std::invalid_argument(std::string(operation) + ": the document would link to itself");
}

template <class Handle>
void setLink(const Mission& owner, Handle DocumentState::*field, const Handle& value, const char* operation) {
  DocumentState& state = document(owner, operation);
  checkLink(owner, value, operation);
  state.*field = value;
}

void reportDone(const ProgressFunction& progress) {
  if (progress) progress(1.0, "", nullptr);
}

template <class Item>
bool eraseAt(std::vector<Item>& items, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return false;
  items.erase(items.begin() + index);
  return true;
}

}  // namespace

Mission::Mission(const CPLString& name, const Player& commander, const Player& performer,
                 const Entity& origination, const Entity& destination, const CPLString& description)
    : Entity(newDocument("ENT_Mission", name, commander, performer, origination, destination, description)) {}

Mission& Mission::operator=(const Mission& other) {
  Entity::operator=(other);
  return *this;
}

Mission::~Mission() = default;

void Mission::origination(Entity& entity) {
  setLink(*this, &DocumentState::origination, entity, "Mission::origination");
}
const Entity Mission::origination() const { return document(*this, "Mission::origination").origination; }

void Mission::destination(Entity& entity) {
  setLink(*this, &DocumentState::destination, entity, "Mission::destination");
}
const Entity Mission::destination() const { return document(*this, "Mission::destination").destination; }

void Mission::roadmap(Entity& entity) { setLink(*this, &DocumentState::roadmap, entity, "Mission::roadmap"); }
const Entity Mission::roadmap() const { return document(*this, "Mission::roadmap").roadmap; }

void Mission::commander(Player& player) {
  setLink(*this, &DocumentState::commander, player, "Mission::commander");
}
const Player Mission::commander() const { return document(*this, "Mission::commander").commander; }

void Mission::performer(Player& player) {
  setLink(*this, &DocumentState::performer, player, "Mission::performer");
}
const Player Mission::performer() const { return document(*this, "Mission::performer").performer; }

mdx::Property& Mission::stage() { return document(*this, "Mission::stage").stage; }
int Mission::stage() const { return document(*this, "Mission::stage").stage.getAsGInt32(); }

void Mission::subsets(std::vector<Mission>& missions) {
  DocumentState& state = document(*this, "Mission::subsets");
  for (const Mission& mission : missions) checkLink(*this, mission, "Mission::subsets");
  std::vector<Mission> replacement(missions);
  state.subsets.swap(replacement);
}
const std::vector<Mission> Mission::subsets() const { return document(*this, "Mission::subsets").subsets; }

void Mission::selection(const Mission& mission) {
  DocumentState& state = document(*this, "Mission::selection");
  checkLink(*this, mission, "Mission::selection");
  state.selection = mission;
}
const Mission Mission::selection() const {
  const DocumentState& state = document(*this, "Mission::selection");
  return state.selection ? *state.selection : Mission();
}

bool Mission::append(Mission& mission) {
  DocumentState& state = document(*this, "Mission::append");
  if (wouldCycle(*this, mission)) return false;
  state.subsets.push_back(mission);
  return true;
}

bool Mission::insert(int index, Mission& mission) {
  DocumentState& state = document(*this, "Mission::insert");
  if (index < 0 || static_cast<std::size_t>(index) > state.subsets.size()) return false;
  if (wouldCycle(*this, mission)) return false;
  state.subsets.insert(state.subsets.begin() + index, mission);
  return true;
}

bool Mission::remove(const CPLString& name) {
  std::vector<Mission>& subsets = document(*this, "Mission::remove").subsets;
  const auto found = std::find_if(subsets.begin(), subsets.end(),
                                  [&](const Mission& subset) { return subset.name() == name; });
  if (found == subsets.end()) return false;
  subsets.erase(found);
  return true;
}

bool Mission::remove(int index) { return eraseAt(document(*this, "Mission::remove").subsets, index); }

void Mission::clear() { document(*this, "Mission::clear").subsets.clear(); }

void Mission::uponsync(ProgressFunction progress) { reportDone(progress); }
void Mission::downsync(ProgressFunction progress) { reportDone(progress); }

CPLString Mission::name() const { return document(*this, "Mission::name").name; }
CPLString Mission::description() const { return document(*this, "Mission::description").description; }

Plan::Plan(const CPLString& name, const Player& commander, const Player& performer, const Entity& origination,
           const Entity& destination, const CPLString& description)
    : Mission(name, commander, performer, origination, destination, description) {
  // Mission's constructor made the state; only the tag tells a plan.
  state_->type = "ENT_Plan";
}

bool Plan::remove(const CPLString& name) { return Mission::remove(name); }

bool Plan::remove(int index) {
  return eraseAt(impl::routeState(document(*this, "Plan::remove").route, "Plan::remove").points, index);
}

void Plan::clear() {
  DocumentState& state = document(*this, "Plan::clear");
  impl::routeState(state.route, "Plan::clear").points.clear();
  state.subsets.clear();
}

Route Plan::path() const { return document(*this, "Plan::path").route; }

Order::Order(const CPLString& name, const Player& commander, const Player& performer,
             const Entity& origination, const Entity& destination, const CPLString& description)
    : Mission(name, commander, performer, origination, destination, description) {
  state_->type = "ENT_Order";
}

Order::~Order() = default;

Plan Order::create(const CPLString& name, const Player& performer, const Entity& origination,
                   const Entity& destination, const CPLString& description) {
  DocumentState& state = document(*this, "Order::create");
  Plan plan(name, state.commander, performer, origination, destination, description);
  state.subsets.push_back(plan);
  return plan;
}

namespace {

void appendJsonString(std::string& out, const char* text) {
  out += '"';
  for (const char* c = text; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += *c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += *c;
    }
  }
  out += '"';
}

std::string describeProject(const DocumentState& project) {
  std::string out = "{\n  \"type\": ";
  appendJsonString(out, project.type);
  out += ",\n  \"name\": ";
  appendJsonString(out, project.name);
  out += ",\n  \"description\": ";
  appendJsonString(out, project.description);
  out += ",\n  \"stage\": " + std::to_string(project.stage.getAsGInt32());
  out += ",\n  \"subsets\": [";
  const char* separator = "";
  for (const Mission& subset : project.subsets) {
    out += separator;
    out += "\n    {\"type\": ";
    appendJsonString(out, subset.typeTag());
    out += ", \"name\": ";
    appendJsonString(out, subset.name());
    out += "}";
    separator = ",";
  }
  out += project.subsets.empty() ? "]" : "\n  ]";
  out +=
      ",\n  \"points\": " + std::to_string(impl::routeState(project.route, "Project::saveAs").points.size());
  out += "\n}\n";
  return out;
}

// Closes a file left open by an exception; that path has failed already, so
// the close's own result does not matter.
struct VsiFileCloser {
  void operator()(VSILFILE* file) const noexcept {
    const int result = VSIFCloseL(file);
    static_cast<void>(result);
  }
};

void writeFile(const CPLString& path, const std::string& text) {
  std::unique_ptr<VSILFILE, VsiFileCloser> file(VSIFOpenL(path, "wb"));
  if (file == nullptr) throw std::runtime_error("Project::saveAs: cannot open \"" + path + "\" for writing");
  const bool written = VSIFWriteL(text.data(), 1, text.size(), file.get()) == text.size();
  const bool closed = VSIFCloseL(file.release()) == 0;
  if (written && closed) return;
  // Leave no truncated description behind.
  VSIUnlink(path);
  throw std::runtime_error("Project::saveAs: cannot write \"" + path + "\"");
}

}  // namespace

Project::Project(const CPLString& name, const Player& commander, const Player& performer,
                 const Entity& origination, const Entity& destination, const CPLString& description)
    : Mission(name, commander, performer, origination, destination, description) {
  state_->type = "ENT_Project";
}

Project::~Project() = default;

void Project::close() {
  DocumentState& state = document(*this, "Project::close");
  state.subsets.clear();
  state.selection.reset();
  impl::routeState(state.route, "Project::close").points.clear();
}

void Project::saveAs(const CPLString& path, const CPLString& format, ProgressFunction progress) {
  if (!format.empty() && !EQUAL(format, "JSON"))
    throw std::invalid_argument("Project::saveAs: cannot write the format \"" + format + "\"; only \"JSON\"");
  writeFile(path, describeProject(document(*this, "Project::saveAs")));
  reportDone(progress);
}

Entity Project::getEntity(void* const& handle) {
  const std::vector<Mission>& subsets = document(*this, "Project::getEntity").subsets;
  for (const Mission& subset : subsets)
    if (static_cast<const void*>(subset.sharedState().get()) == handle) return subset;
  throw std::out_of_range("Project::getEntity: no subset of the project has that handle");
}

}  // namespace vorel::msn
