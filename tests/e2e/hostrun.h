#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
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

// The user "nobody", whom root can become with setpriv.
inline constexpr uid_t kNobody = 65534;
inline const std::string kSetpriv = "/usr/bin/setpriv";

// kSetpriv's arguments that run vorel-host with `arguments` as nobody.
inline std::vector<std::string> asNobody(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", kHost});
  return arguments;
}

// False where this machine cannot run as nobody (not root, no setpriv).
inline bool canRunAsNobody() {
  if (geteuid() != 0 || !std::filesystem::exists(kSetpriv)) return false;
  return run(kSetpriv, asNobody({"--help"})).status == 0;
}

}  // namespace vorel::e2e
