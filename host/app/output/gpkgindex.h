#pragma once

// A GeoPackage layer's R-tree spatial index, built in one pass.
//
// GDAL 3.6 fills a GeoPackage's R-tree through SQLite's rtree module one entry
// at a time, about 9 µs an entry: half a second of a 57,000-point series'
// one-second write. Here the entries are packed bottom-up instead (sort-tile-
// recursive: sorted into slices by x, each slice into nodes by y, level by
// level), and SQLite's rtree tables are written directly in its own format:
// the node table (a 2-byte depth in the root, a 2-byte cell count, then cells
// of a 64-bit id or child node and four 32-bit floats, big-endian, min and max
// rounded outwards as SQLite rounds them), the rowid table (each entry's
// leaf) and the parent table (each node's parent). The virtual table, the
// GeoPackage's triggers and its gpkg_extensions row are those GDAL writes for
// a layer with a spatial index, so the file reads, filters and edits as one
// GDAL wrote.

#include <cstdint>
#include <string>
#include <vector>

namespace vorel::app {

// One indexed feature: its id (the table's primary key) and its extent as
// the index keeps it, in floats rounded outwards as SQLite rounds them.
struct IndexEntry {
  std::int64_t id;
  float minX;
  float maxX;
  float minY;
  float maxY;

  static IndexEntry around(std::int64_t id, double minX, double maxX, double minY, double maxY);
};

// Adds the spatial index "rtree_TABLE_COLUMN" of `entries` to the table
// `table` (primary key `idColumn`, geometry column `column`) of the closed
// GeoPackage at `path`, which must have none, in one transaction. Throws
// std::runtime_error with SQLite's reason when the file cannot be changed.
void addSpatialIndex(const std::string& path, const std::string& table, const std::string& idColumn,
                     const std::string& column, std::vector<IndexEntry> entries);

}  // namespace vorel::app
