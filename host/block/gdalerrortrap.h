#pragma once

#include <cstring>
#include <new>
#include <string>

#include <cpl_error.h>

namespace vorel::block {

// Keeps GDAL's messages from the host while OGR and GEOS work, notes whether
// they ran out of memory (GEOS catches its own std::bad_alloc and reports it
// only as a message, which must not turn into "invalid polygon") and keeps
// the last message, which is where GEOS's validity reason arrives. The
// thread's error state is restored afterwards.
class GdalErrorTrap {
 public:
  GdalErrorTrap() : pusher_(&GdalErrorTrap::note, this) {}
  GdalErrorTrap(const GdalErrorTrap&) = delete;
  GdalErrorTrap& operator=(const GdalErrorTrap&) = delete;

  // Throws std::bad_alloc if GDAL or GEOS reported running out of memory.
  void passOnOutOfMemory() const {
    if (outOfMemory_) throw std::bad_alloc();
  }

  const std::string& lastMessage() const { return lastMessage_; }

 private:
  static void CPL_STDCALL note(CPLErr, CPLErrorNum number, const char* message) {
    auto* trap = static_cast<GdalErrorTrap*>(CPLGetErrorHandlerUserData());
    if (number == CPLE_OutOfMemory || (message != nullptr && std::strstr(message, "bad_alloc") != nullptr))
      trap->outOfMemory_ = true;
    if (message == nullptr) return;
    try {
      trap->lastMessage_ = message;
    } catch (const std::bad_alloc&) {
      trap->outOfMemory_ = true;
    }
  }

  CPLErrorStateBackuper state_;
  CPLErrorHandlerPusher pusher_;
  bool outOfMemory_ = false;
  std::string lastMessage_;
};

}  // namespace vorel::block
