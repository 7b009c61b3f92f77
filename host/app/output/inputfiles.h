#pragma once

#include <string>
#include <vector>

namespace vorel::app {

// True when both names lead to one file, whether it exists yet or not.
bool sameFile(const std::string& a, const std::string& b);

// The files an output at `path` puts on disk: the file itself and the side
// files GDAL's driver for its extension writes beside it (a shapefile's
// .shx, .dbf, .prj, .cpg and .qix; MapInfo TAB's .dat, .map, .id and .ind;
// MIF's .mid; GML's .xsd and .gfs).
std::vector<std::string> filesWrittenFor(const std::string& path);

// GDAL's file list of the raster at `path`: the file and its side files (a
// world file, .aux.xml, an ESRI grid's .prj, ...); just `path` when GDAL
// cannot open it (the terrain model then says why).
std::vector<std::string> rasterFiles(const std::string& path);

// GDAL's file list of the vector dataset at `path` (a shapefile's side
// files, say); just `path` when GDAL cannot open it.
std::vector<std::string> vectorFiles(const std::string& path);

// The files an input was read from, as GDAL lists them, and what the input
// is, for the message ("the target", "the DEM").
struct InputFiles {
  std::string what;
  std::string path;
  std::vector<std::string> files;
};

// Throws UsageError when a file one of `outputs` writes (filesWrittenFor)
// is a file of an input: a run must never replace what it reads, nor a side
// file the next run would read (a DEM's .prj beside a shapefile of the same
// name).
void checkOutputsSpareInputs(const std::vector<std::string>& outputs, const std::vector<InputFiles>& inputs);

}  // namespace vorel::app
