#pragma once

#include "vorel_export.h"

// Registers the "Ribbon" planner driver (line targets) unless a driver of that
// name is registered already.
extern "C" VOREL_API void Register_Ribbon();
