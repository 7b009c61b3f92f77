#pragma once

#include <string>
#include <vector>

namespace vorel::app {

// A target whose vertices do not all carry the same coordinates: some with
// a height and some without. OGR reads a missing height as 0, so such a
// target would be planned as if part of it lay at sea level; it is refused
// instead, naming the first vertex that differs (counted from 0 in the order
// the target lists them). The checks read the text itself, since the
// geometry OGR makes of it no longer tells 0 from missing.

// The target as the command line gives it, already read by readTarget():
// WKT text, or a file, checked when it is GeoJSON (other formats are taken
// as GDAL reads them).
void checkTargetHeights(const std::string& target, long long feature);

// WKT text: every position has the numbers its keyword promises (Z or M: 3,
// ZM: 4), or without one as many as the first position has.
// Throws std::runtime_error naming the vertex.
void checkWktHeights(const std::string& wkt);

// GeoJSON file: every position of feature `feature` (counted from 0, in the
// file's order) has as many numbers as its first one.
// Throws std::runtime_error naming the vertex. The text is scanned in one
// pass without building its tree (targets/geojsonscan.h), up to anything
// that is not JSON (GDAL has then already said what is wrong).
void checkGeoJsonHeights(const std::string& path, long long feature);

// A feature of a series refused for its heights, and why ("vertex 3 has no
// height (...)").
struct HeightFault {
  long long feature;
  std::string reason;
};

// checkGeoJsonHeights() for each of `features` of the vector file `path`,
// read once: the features that fail, in the order given. None when the file
// is not GeoJSON (other formats are taken as GDAL reads them) or does not
// parse as JSON.
std::vector<HeightFault> geoJsonHeightFaults(const std::string& path, const std::vector<long long>& features);

// KML places a geometry on the ground unless its altitude mode is
// "absolute" (its default is clampToGround; relativeToGround and the
// sea-floor modes measure from a ground it does not give), and only
// "absolute" heights are heights above sea level. For each of `features`
// (counted from 0) of the layer `layer` (empty: the first) of the file
// `path`: true when the file is KML and the feature's altitude mode is not
// "absolute". Empty when the file is not KML.
std::vector<bool> kmlFeaturesOnTheGround(const std::string& path, const std::string& layer,
                                         const std::vector<long long>& features);

}  // namespace vorel::app
