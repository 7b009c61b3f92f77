#pragma once

#include <vector>

#include <cpl_string.h>

#include "mdx/property.h"
#include "msn/entity.h"
#include "msn/progress.h"
#include "vorel_export.h"

namespace vorel::msn {

class Plan;
class Route;

// A mission document: an Entity handle with the document operations. The
// derived documents add no data; only their virtual tables tell them apart.
// The six constructor arguments are, in order: name, commander, performer,
// origination, destination and description.
class VOREL_API Mission : public Entity {
 public:
  Mission();  // plug-in: the six-argument constructor with its defaults
  // Mission library. Tagged "ENT_Mission".
  explicit Mission(const CPLString& name, const Player& commander = Player(),
                   const Player& performer = Player(), const Entity& origination = Entity(),
                   const Entity& destination = Entity(), const CPLString& description = CPLString());
  Mission(const Mission& other);             // plug-in: Entity's copy
  Mission& operator=(const Mission& other);  // mission library: shares other's state
  ~Mission() override;                       // mission library

  // The document operations, all the mission library's, in this order.
  virtual void origination(Entity& entity);
  virtual const Entity origination() const;
  virtual void destination(Entity& entity);
  virtual const Entity destination() const;
  virtual void roadmap(Entity& entity);
  virtual const Entity roadmap() const;
  virtual void commander(Player& player);
  virtual const Player commander() const;
  virtual void performer(Player& player);
  virtual const Player performer() const;
  virtual mdx::Property& stage();
  // Declared "const int" by the host; a top-level const on a returned scalar
  // changes neither the mangled name nor the ABI.
  virtual int stage() const;
  virtual void subsets(std::vector<Mission>& missions);
  virtual const std::vector<Mission> subsets() const;
  virtual void selection(const Mission& mission);
  virtual const Mission selection() const;
  virtual bool append(Mission& mission);
  virtual bool insert(int index, Mission& mission);
  virtual bool remove(const CPLString& name);
  virtual bool remove(int index);
  virtual void clear();
  virtual void uponsync(ProgressFunction progress);
  virtual void downsync(ProgressFunction progress);

  // Mission library, not virtual.
  CPLString name() const;
  CPLString description() const;
};

// A flight plan: a mission document with a route.
class VOREL_API Plan : public Mission {
 public:
  Plan();  // plug-in
  // Mission library. Tagged "ENT_Plan".
  explicit Plan(const CPLString& name, const Player& commander = Player(),
                const Player& performer = Player(), const Entity& origination = Entity(),
                const Entity& destination = Entity(), const CPLString& description = CPLString());
  Plan(const Plan& other);             // plug-in: Entity's copy
  Plan& operator=(const Plan& other);  // plug-in: Mission's assignment
  ~Plan() override;                    // plug-in: Mission's destructor

  // Mission library: Plan's own forms. remove(int) removes a route point,
  // clear() empties the route as well as the subsets.
  bool remove(const CPLString& name) override;
  bool remove(int index) override;
  void clear() override;

  // Mission library: a handle on the plan's own route.
  Route path() const;
};

// An order: a mission document that creates plans.
class VOREL_API Order : public Mission {
 public:
  Order();  // plug-in
  // Mission library. Tagged "ENT_Order".
  explicit Order(const CPLString& name, const Player& commander = Player(),
                 const Player& performer = Player(), const Entity& origination = Entity(),
                 const Entity& destination = Entity(), const CPLString& description = CPLString());
  Order(const Order& other);             // plug-in: Entity's copy
  Order& operator=(const Order& other);  // plug-in: Mission's assignment
  ~Order() override;                     // mission library

  virtual Plan create(const CPLString& name, const Player& performer, const Entity& origination,
                      const Entity& destination, const CPLString& description);  // mission library
};

// A project: the document that holds a whole planning session.
class VOREL_API Project : public Mission {
 public:
  Project();  // plug-in
  // Mission library. Tagged "ENT_Project".
  explicit Project(const CPLString& name, const Player& commander = Player(),
                   const Player& performer = Player(), const Entity& origination = Entity(),
                   const Entity& destination = Entity(), const CPLString& description = CPLString());
  Project(const Project& other);             // plug-in: Entity's copy
  Project& operator=(const Project& other);  // plug-in: Mission's assignment
  ~Project() override;                       // mission library

  // Mission library.
  virtual void close();
  virtual void saveAs(const CPLString& path, const CPLString& format, ProgressFunction progress);
  virtual Entity getEntity(void* const& handle);
};

}  // namespace vorel::msn

// The documents add no data to their Entity handle.
static_assert(sizeof(vorel::msn::Mission) == sizeof(vorel::msn::Entity));
static_assert(sizeof(vorel::msn::Plan) == sizeof(vorel::msn::Entity));
static_assert(sizeof(vorel::msn::Order) == sizeof(vorel::msn::Entity));
static_assert(sizeof(vorel::msn::Project) == sizeof(vorel::msn::Entity));
