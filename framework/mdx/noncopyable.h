#pragma once

#include "vorel_export.h"

namespace vorel::mdx {

// A base that forbids copying and moving to the classes that derive from it.
class VOREL_API NonCopyable {
 public:
  NonCopyable();   // plug-in: does nothing
  ~NonCopyable();  // plug-in: does nothing; not virtual

  NonCopyable(const NonCopyable&) = delete;
  NonCopyable& operator=(const NonCopyable&) = delete;
};

}  // namespace vorel::mdx
