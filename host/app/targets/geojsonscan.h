#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vorel::app {

// Walks the positions of a GeoJSON text in one pass over its bytes, without
// building its tree (a target of 10^5 vertices is read once more this way in
// a few milliseconds, where a parsed document costs as much as GDAL's own
// reading). The features are those of a root "features" array, counted from
// 0 in the text's order; a root "Feature" is feature 0, and so is a root
// geometry. For each position of a wanted feature's geometry (an array whose
// first element is not an array, under "coordinates"; the members of
// "geometries" walked alike), in the text's order, `position` is called with
// the feature and the number of elements the position has. `position` may
// throw to stop the walk; it is not called again for a feature once
// `wanted` says false for it.
//
// Returns false, having called `position` for what came before, when the
// text is not JSON or nests deeper than 256 levels.
bool scanGeoJsonPositions(const char* text, std::size_t size, const std::function<bool(long long)>& wanted,
                          const std::function<void(long long feature, int numbers)>& position);

// The whole of the file at `path` (GDAL's virtual file systems included),
// or false when it cannot be read.
bool readWholeFile(const std::string& path, std::string& contents);

}  // namespace vorel::app
