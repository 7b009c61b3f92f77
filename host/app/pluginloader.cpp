#include "pluginloader.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vorel::app {
namespace {

namespace fs = std::filesystem;

std::string loaderReason() {
  const char* reason = dlerror();
  return reason != nullptr ? reason : "the dynamic loader gave no reason";
}

// True when the symbol at `address` is a function (the loader's symbol
// table says so), so that calling it cannot jump into data.
bool isFunction(void* address) {
  Dl_info info;
  void* entry = nullptr;  // dladdr1 hands back a pointer to the symbol's ElfW(Sym)
  if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr) return false;
  const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
  const unsigned type = ELF64_ST_TYPE(symbol->st_info);
  return type == STT_FUNC || type == STT_GNU_IFUNC;
}

}  // namespace

std::string pluginPath(const std::string& requested) {
  // A name without a folder is a file in the current folder, as for every
  // other file the command line names; dlopen would search for it instead.
  if (!requested.empty()) return fs::absolute(requested).lexically_normal().string();
  const char* fromEnvironment = std::getenv("VOREL_PLUGIN_PATH");
  if (fromEnvironment != nullptr && *fromEnvironment != '\0')
    return fs::absolute(fromEnvironment).lexically_normal().string();

  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error)
    throw std::runtime_error("cannot find the program's own folder: " + error.message() +
                             "; name the plug-in with --plugin");
  const fs::path root = program.parent_path().parent_path();
  const fs::path installed = root / "lib" / "vorel" / "plugins" / "librerered.so";
  const fs::path built = root / "lib" / "librerered.so";
  if (fs::exists(installed, error)) return installed.string();
  if (fs::exists(built, error)) return built.string();
  throw std::runtime_error("no plug-in found beside the program (looked for '" + installed.string() +
                           "' and '" + built.string() +
                           "'); name one with --plugin or VOREL_PLUGIN_PATH");
}

void loadPlugin(const std::string& path) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr)
    throw std::runtime_error("cannot load plug-in '" + path + "': " + loaderReason());
  dlerror();
  void* entry = dlsym(library, "Register_Rerered");
  if (entry == nullptr) {
    dlclose(library);
    throw std::runtime_error("'" + path + "' is not the Rerered plug-in: it has no Register_Rerered");
  }
  if (!isFunction(entry)) {
    dlclose(library);
    throw std::runtime_error("'" + path + "' is not the Rerered plug-in: its Register_Rerered is not a function");
  }
  // POSIX guarantees that an object pointer from dlsym converts to the
  // function pointer it names.
  callPlugin(path, "cannot register", [entry] { reinterpret_cast<void (*)()>(entry)(); });
}

void callPlugin(const std::string& path, const std::string& what, const std::function<void()>& call) {
  try {
    call();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    throw std::runtime_error("plug-in '" + path + "': " + what + ": " + error.what());
  } catch (...) {
    throw std::runtime_error("plug-in '" + path + "': " + what +
                             ": it threw something that is not a std::exception");
  }
}

}  // namespace vorel::app
