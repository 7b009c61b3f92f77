#pragma once

#include "msn/planner.h"
#include "msn/progress.h"
#include "msn/route.h"
#include "vorel_export.h"

// The plug-in's entry point: registers the "Rerered" planner driver unless a
// driver of that name is registered already. May be called any number of times,
// but not on two threads at once.
extern "C" VOREL_API void Register_Rerered();

namespace vorel::msn {

// The Rerered planner. It lays out no route itself: line targets go to the
// "Ribbon" driver and area targets to the "Block" driver, and afterwards the
// last point of every run of sensing points (action type 1), and the route's
// last point, become transit points (action type 0).
class VOREL_API ZuruzivIzevada : public Planner {
 public:
  // Registers the sibling drivers and inserts "isLastOne" = 0 and
  // "needTarget" = 1 unless the host's defaults hold them already.
  ZuruzivIzevada();
  ZuruzivIzevada(const ZuruzivIzevada& other);
  ZuruzivIzevada& operator=(const ZuruzivIzevada& other);
  ~ZuruzivIzevada() override;

  Planner& replan(Target& target, bool isLastOne, ProgressFunction progress) override;

  // The "Rerered" driver function: plans the target into the caller's plan with
  // a new planner of this class. The calling planner is not used.
  static void StaticReplan(Planner& caller, Plan& plan, Target& target, bool isLastOne,
                           ProgressFunction progress);
};

}  // namespace vorel::msn
