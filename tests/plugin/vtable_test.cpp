// The virtual-table order that binaries built against the headers rely on.
// Under the Itanium C++ ABI a pointer to a virtual member function holds one
// plus the byte offset of its entry; a virtual destructor takes the first two
// entries, so the operation in slot k >= 1 sits in entry k + 1.

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "msn/builder.h"
#include "msn/mission.h"
#include "msn/planner.h"
#include "zuruzivizevada.h"

namespace {

using namespace vorel::msn;

template <typename MemberFunction>
long entryOf(MemberFunction function) {
  struct {
    std::uintptr_t pointer;
    std::ptrdiff_t adjustment;
  } raw;
  static_assert(sizeof(function) == sizeof(raw));
  std::memcpy(&raw, &function, sizeof raw);
  EXPECT_EQ(raw.pointer % 2, 1u) << "not a virtual function";
  EXPECT_EQ(raw.adjustment, 0);
  return static_cast<long>((raw.pointer - 1) / sizeof(void*));
}

long entryOfSlot(long slot) { return slot + 1; }

// Reaches the protected operations.
struct PlannerSlots : Planner {
  // The two legs are pairs taken by value; by reference the mangled names
  // differ, and a plug-in built so would not load into such a host.
  using Leg = std::pair<Coordinate, Coordinate>;
  static_assert(std::is_same_v<decltype(&PlannerSlots::planFeederRoute),
                               std::vector<Waypoint> (Planner::*)(Leg, Leg)>);
  static_assert(std::is_same_v<decltype(&PlannerSlots::planCornerRoute),
                               std::vector<Waypoint> (Planner::*)(Leg, Leg, bool, double)>);

  static std::vector<long> protectedEntries() {
    return {entryOf(&PlannerSlots::planNormalRoute), entryOf(&PlannerSlots::planFeederRoute),
            entryOf(&PlannerSlots::planCornerRoute), entryOf(&PlannerSlots::planFollowRoute)};
  }
};
struct BuilderSlots : Builder {
  static std::vector<long> protectedEntries() {
    return {entryOf(&BuilderSlots::checkTarget), entryOf(&BuilderSlots::rebuildImpl)};
  }
};

std::vector<long> entries(long first, long last) {
  std::vector<long> result;
  for (long slot = first; slot <= last; ++slot) result.push_back(entryOfSlot(slot));
  return result;
}

TEST(VirtualTables, Planner) {
  const std::vector<long> publicEntries = {
      entryOf(static_cast<Plan (Planner::*)() const>(&Planner::result)),
      entryOf(static_cast<Plan& (Planner::*)()>(&Planner::result)),
      entryOf(&Planner::replan),
      entryOf(&Planner::doFollowTerrain),
      entryOf(&Planner::doRotorFollowTerrain),
      entryOf(&Planner::doFollowLine),
      entryOf(&Planner::doRotorFollowLine),
      entryOf(&Planner::doMonitoringFollowTerrain),
      entryOf(&Planner::switchEnterPointByIndex),
      entryOf(&Planner::saveRouteJSONFile),
  };
  EXPECT_EQ(publicEntries, entries(1, 10));
  EXPECT_EQ(PlannerSlots::protectedEntries(), entries(11, 14));
}

// What a virtual-table entry points at: the demangled name of the function
// and the file of the library that defines it, as the dynamic linker sees them.
std::string functionAt(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_sname == nullptr || info.dli_fname == nullptr) return "unknown";
  int status = 0;
  char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  const std::string name = status == 0 ? demangled : info.dli_sname;
  std::free(demangled);
  const std::string path = info.dli_fname;
  return name + " in " + path.substr(path.rfind('/') + 1);
}

TEST(VirtualTables, ZuruzivIzevadaOwnsSlotsZeroAndThreeAndTakesTheRestFromPlanner) {
  const std::string own = " in librerered.so";
  const std::string planners = " in libvorel_msn.so";
  const std::string route = "(vorel::msn::Route const&, double, int, int, double)";
  const std::string progress = "std::function<int (double, char const*, void*)>";
  const std::string leg = "std::pair<Coordinate, Coordinate>";
  const std::vector<std::string> expected = {
      "vorel::msn::ZuruzivIzevada::~ZuruzivIzevada()" + own,  // complete-object destructor
      "vorel::msn::ZuruzivIzevada::~ZuruzivIzevada()" + own,  // deleting destructor
      "vorel::msn::Planner::result() const" + planners,
      "vorel::msn::Planner::result()" + planners,
      "vorel::msn::ZuruzivIzevada::replan(vorel::msn::Target&, bool, " + progress + ")" + own,
      "vorel::msn::Planner::doFollowTerrain" + route + planners,
      "vorel::msn::Planner::doRotorFollowTerrain" + route + planners,
      "vorel::msn::Planner::doFollowLine" + route + planners,
      "vorel::msn::Planner::doRotorFollowLine" + route + planners,
      "vorel::msn::Planner::doMonitoringFollowTerrain" + route + planners,
      "vorel::msn::Planner::switchEnterPointByIndex(int)" + planners,
      "vorel::msn::Planner::saveRouteJSONFile(CPLString const&)" + planners,
      "vorel::msn::Planner::planNormalRoute(vorel::msn::Target&, " + progress + ")" + planners,
      "vorel::msn::Planner::planFeederRoute(" + leg + ", " + leg + ")" + planners,
      "vorel::msn::Planner::planCornerRoute(" + leg + ", " + leg + ", bool, double)" + planners,
      "vorel::msn::Planner::planFollowRoute(vorel::msn::Geometry const&, double, int, int, bool, bool)" +
          planners,
  };
  ZuruzivIzevada planner;  // the plug-in's constructor installs its table
  void* const* table = *reinterpret_cast<void* const* const*>(&planner);
  std::vector<std::string> actual;
  for (std::size_t entry = 0; entry < expected.size(); ++entry) actual.push_back(functionAt(table[entry]));
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(entryOf(&ZuruzivIzevada::replan), entryOfSlot(3));
}

TEST(VirtualTables, Builder) {
  EXPECT_EQ((std::vector<long>{entryOf(&Builder::preProgress), entryOf(&Builder::rebuild)}), entries(1, 2));
  EXPECT_EQ(BuilderSlots::protectedEntries(), entries(3, 4));
}

template <typename Document>
std::vector<long> missionEntries() {
  return {
      entryOf(static_cast<void (Document::*)(Entity&)>(&Document::origination)),
      entryOf(static_cast<const Entity (Document::*)() const>(&Document::origination)),
      entryOf(static_cast<void (Document::*)(Entity&)>(&Document::destination)),
      entryOf(static_cast<const Entity (Document::*)() const>(&Document::destination)),
      entryOf(static_cast<void (Document::*)(Entity&)>(&Document::roadmap)),
      entryOf(static_cast<const Entity (Document::*)() const>(&Document::roadmap)),
      entryOf(static_cast<void (Document::*)(Player&)>(&Document::commander)),
      entryOf(static_cast<const Player (Document::*)() const>(&Document::commander)),
      entryOf(static_cast<void (Document::*)(Player&)>(&Document::performer)),
      entryOf(static_cast<const Player (Document::*)() const>(&Document::performer)),
      entryOf(static_cast<vorel::mdx::Property& (Document::*)()>(&Document::stage)),
      entryOf(static_cast<int (Document::*)() const>(&Document::stage)),
      entryOf(static_cast<void (Document::*)(std::vector<Mission>&)>(&Document::subsets)),
      entryOf(static_cast<const std::vector<Mission> (Document::*)() const>(&Document::subsets)),
      entryOf(static_cast<void (Document::*)(const Mission&)>(&Document::selection)),
      entryOf(static_cast<const Mission (Document::*)() const>(&Document::selection)),
      entryOf(&Document::append),
      entryOf(&Document::insert),
      entryOf(static_cast<bool (Document::*)(const CPLString&)>(&Document::remove)),
      entryOf(static_cast<bool (Document::*)(int)>(&Document::remove)),
      entryOf(&Document::clear),
      entryOf(&Document::uponsync),
      entryOf(&Document::downsync),
  };
}

TEST(VirtualTables, MissionAndTheDocumentsKeepItsOrder) {
  EXPECT_EQ(missionEntries<Mission>(), entries(1, 23));
  EXPECT_EQ(missionEntries<Plan>(), entries(1, 23));
  EXPECT_EQ(missionEntries<Order>(), entries(1, 23));
  EXPECT_EQ(missionEntries<Project>(), entries(1, 23));
}

TEST(VirtualTables, OrderAndProjectAddTheirOwnSlots) {
  EXPECT_EQ(entryOf(&Order::create), entryOfSlot(24));
  EXPECT_EQ((std::vector<long>{entryOf(&Project::close), entryOf(&Project::saveAs), entryOf(&Project::getEntity)}),
            entries(24, 26));
}

TEST(Layout, PlannerIsTablePointerThenFollowFunctionThenState) {
  struct Probe : Planner {
    static std::ptrdiff_t stateOffset(const Planner& planner) {
      return reinterpret_cast<const char*>(&(planner.*(&Probe::state_))) - reinterpret_cast<const char*>(&planner);
    }
  };
  Planner planner;
  const auto followOffset =
      reinterpret_cast<const char*>(&planner.followFunction) - reinterpret_cast<const char*>(&planner);
  EXPECT_EQ(followOffset, static_cast<std::ptrdiff_t>(sizeof(void*)));
  EXPECT_EQ(Probe::stateOffset(planner),
            static_cast<std::ptrdiff_t>(sizeof(void*) + sizeof(Planner::FollowFunction)));
}

}  // namespace
