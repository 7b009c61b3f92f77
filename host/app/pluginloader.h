#pragma once

#include <string>

namespace vorel::app {

// The plug-in to load: `requested` when given, else the VOREL_PLUGIN_PATH
// environment variable when set and not empty, else the plug-in beside this
// program: <dir>/../lib/vorel/plugins/librerered.so when installed, or
// <dir>/../lib/librerered.so in the build tree. Throws std::runtime_error
// when neither default exists. A relative path is made absolute from the
// current folder, so that the loader's library search never picks a file.
std::string pluginPath(const std::string& requested);

// Loads the planner plug-in at `path` and calls its Register_Rerered entry
// point. The plug-in stays loaded for the rest of the process: the registry
// keeps driver records whose functions live in it. Throws std::runtime_error
// when the library will not load or has no Register_Rerered.
void loadPlugin(const std::string& path);

}  // namespace vorel::app
