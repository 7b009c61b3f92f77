#pragma once

#include <string>
#include <vector>

#include "subprocess.h"

namespace vorel::e2e {

// Paths the build hands the tests.
inline const std::string kHost = VOREL_HOST;
inline const std::string kPlugin = VOREL_PLUGIN;
inline const std::string kNotAPlugin = VOREL_NOT_A_PLUGIN;
inline const std::string kExamples = VOREL_EXAMPLES;
inline const std::string kField = kExamples + "/field.geojson";

// Runs the built vorel-host. VOREL_PLUGIN_PATH is cleared unless the test
// sets it, so the run does not depend on the caller's environment.
inline Outcome runHost(const std::vector<std::string>& arguments, RunOptions options = {}) {
  bool setsPluginPath = false;
  for (const auto& variable : options.environment)
    setsPluginPath = setsPluginPath || variable.first == "VOREL_PLUGIN_PATH";
  if (!setsPluginPath) options.environment.emplace_back("VOREL_PLUGIN_PATH", "");
  return run(kHost, arguments, options);
}

}  // namespace vorel::e2e
