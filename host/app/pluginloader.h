#pragma once

#include <functional>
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
// when the library will not load, has no Register_Rerered, or has one that
// is not a function, and when the call throws (see callPlugin).
void loadPlugin(const std::string& path);

// Runs `call`, code of the plug-in at `path`, so that whatever it throws
// reaches the caller as std::runtime_error naming the plug-in and `what`
// failed ("plug-in 'P': WHAT: REASON"), even a value that is not a
// std::exception. std::bad_alloc passes unchanged.
void callPlugin(const std::string& path, const std::string& what, const std::function<void()>& call);

}  // namespace vorel::app
