#pragma once

#include <memory>
#include <string>

#include <proj.h>

namespace vorel::app::proj {

// Owners of PROJ's objects, released with PROJ's own functions.
struct ContextDeleter {
  void operator()(PJ_CONTEXT* context) const { proj_context_destroy(context); }
};
struct ObjectDeleter {
  void operator()(PJ* object) const { proj_destroy(object); }
};
using Context = std::unique_ptr<PJ_CONTEXT, ContextDeleter>;
using Object = std::unique_ptr<PJ, ObjectDeleter>;

// A fresh context of our own, so that no two threads share one.
Context newContext();

// PROJ's last error on the context in words, or `fallback`.
std::string lastError(PJ_CONTEXT* context, const char* fallback);

// The operation from `source` to `target` (both normalised to GIS axis
// order: longitude or easting first), never a ballpark one: one PROJ may
// transform heights with only. Throws std::runtime_error saying why there
// is none, naming the grids PROJ would need and where to get them, after
// "WHAT: ".
Object heightOperation(PJ_CONTEXT* context, const PJ* source, const PJ* target, const std::string& what);

// The vertical datum's name of a CRS ("EGM96 height", "WGS 84" for an
// ellipsoidal 3-D CRS), for messages.
std::string heightName(PJ_CONTEXT* context, const PJ* crs);

}  // namespace vorel::app::proj
