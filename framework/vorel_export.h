#pragma once

// Every binary of the project is compiled with hidden visibility; the classes
// and entry points that other binaries call are marked with VOREL_API.
#define VOREL_API __attribute__((visibility("default")))
