#include "heights/projsupport.h"

#include <set>
#include <stdexcept>

namespace vorel::app::proj {
namespace {

struct ListDeleter {
  void operator()(PJ_OBJ_LIST* list) const { proj_list_destroy(list); }
};
struct FactoryDeleter {
  PJ_CONTEXT* context;
  void operator()(PJ_OPERATION_FACTORY_CONTEXT* factory) const {
    proj_operation_factory_context_destroy(factory);
  }
};

// The grids the first operation PROJ knows (grids aside) would need and does
// not find, with where to get each; empty when it finds none.
std::string missingGrids(PJ_CONTEXT* context, const PJ* source, const PJ* target) {
  std::unique_ptr<PJ_OPERATION_FACTORY_CONTEXT, FactoryDeleter> factory(
      proj_create_operation_factory_context(context, nullptr), FactoryDeleter{context});
  if (factory == nullptr) return "";
  proj_operation_factory_context_set_allow_ballpark_transformations(context, factory.get(), 0);
  proj_operation_factory_context_set_grid_availability_use(context, factory.get(), PROJ_GRID_AVAILABILITY_IGNORED);
  proj_operation_factory_context_set_spatial_criterion(context, factory.get(),
                                                       PROJ_SPATIAL_CRITERION_PARTIAL_INTERSECTION);
  const std::unique_ptr<PJ_OBJ_LIST, ListDeleter> list(
      proj_create_operations(context, source, target, factory.get()));
  if (list == nullptr || proj_list_get_count(list.get()) == 0) return "";
  const Object first(proj_list_get(context, list.get(), 0));
  std::string grids;
  std::set<std::string> named;
  const int count = proj_coordoperation_get_grid_used_count(context, first.get());
  for (int i = 0; i < count; ++i) {
    const char* shortName = nullptr;
    const char* url = nullptr;
    int available = 0;
    if (proj_coordoperation_get_grid_used(context, first.get(), i, &shortName, nullptr, nullptr, &url, nullptr,
                                          nullptr, &available) == 0 ||
        available != 0 || shortName == nullptr || !named.insert(shortName).second)
      continue;
    grids += std::string(grids.empty() ? "" : ", ") + shortName;
    if (url != nullptr && *url != '\0') grids += std::string(" (") + url + ")";
  }
  return grids;
}

}  // namespace

Context newContext() {
  Context context(proj_context_create());
  if (context == nullptr) throw std::runtime_error("PROJ cannot start (out of memory?)");
  // Nothing logs: a failure is reported once, as an exception with PROJ's reason.
  proj_log_level(context.get(), PJ_LOG_NONE);
  return context;
}

std::string lastError(PJ_CONTEXT* context, const char* fallback) {
  const int error = proj_context_errno(context);
  const char* text = error != 0 ? proj_context_errno_string(context, error) : nullptr;
  return text != nullptr && *text != '\0' ? text : fallback;
}

Object heightOperation(PJ_CONTEXT* context, const PJ* source, const PJ* target, const std::string& what) {
  const char* const options[] = {"ALLOW_BALLPARK=NO", nullptr};
  const Object operation(proj_create_crs_to_crs_from_pj(context, source, target, nullptr, options));
  if (operation != nullptr) {
    Object normalised(proj_normalize_for_visualization(context, operation.get()));
    if (normalised != nullptr) return normalised;
  }
  const std::string grids = missingGrids(context, source, target);
  if (!grids.empty())
    throw std::runtime_error(what + ": PROJ needs the grid " + grids +
                             ", which is not installed (Debian's proj-data has a few; put others in " +
                             "PROJ's data folder, e.g. /usr/share/proj, or set PROJ_NETWORK=ON)");
  throw std::runtime_error(what + ": PROJ knows no transformation of these heights (" +
                           lastError(context, "none without a ballpark guess") + ")");
}

std::string heightName(PJ_CONTEXT* context, const PJ* crs) {
  if (proj_get_type(crs) == PJ_TYPE_COMPOUND_CRS) {
    const Object vertical(proj_crs_get_sub_crs(context, crs, 1));
    if (vertical != nullptr && proj_get_name(vertical.get()) != nullptr) return proj_get_name(vertical.get());
  }
  const char* name = proj_get_name(crs);
  const std::string named = name != nullptr ? name : "an unnamed CRS";
  // A geocentric CRS's third axis is Z towards the pole, not a height.
  if (proj_get_type(crs) == PJ_TYPE_GEOCENTRIC_CRS) return "geocentric coordinates of " + named;
  return "ellipsoidal height of " + named;
}

}  // namespace vorel::app::proj
