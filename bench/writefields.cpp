// Writes the benchmarks' 1,000 fields (fields.h) as a GeoPackage, for
// bench/output.sh.
//
// Usage: writefields FILE.gpkg

#include <cstdio>
#include <exception>

#include <gdal_priv.h>

#include "fields.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: writefields FILE.gpkg\n");
    return 2;
  }
  GDALAllRegister();
  try {
    writeFields(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "writefields: %s\n", error.what());
    return 1;
  }
  return 0;
}
