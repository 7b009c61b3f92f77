#pragma once

#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

namespace vorel::app {

// Reads the geometry to plan. TARGET names a file when one exists at that
// path (GDAL's virtual file systems included) and is read as WKT otherwise.
// From a file it takes the feature at `feature` (counted from 0 in reading
// order) of the layer named `layer`, or of the first layer when `layer` is
// empty. The geometry keeps its layer's spatial reference. Throws UsageError
// naming the layer's feature count when `feature` is beyond a layer that has
// features, and std::runtime_error naming the file, layer or feature that is
// missing or the text that is not WKT, and with GDAL's reason when GDAL
// reports a failure while reading, such as a coordinate system it cannot read.
// When `reading` is given it receives what reading learnt of the file.
struct TargetReading {
  long long featureCount = 1;      // the features in the layer (1 for WKT text)
  std::vector<std::string> files;  // GDAL's file list of the dataset; none for WKT text
  std::string name;                // the feature's "name" field (KML's placemark name), when it has one
};
OGRGeometryUniquePtr readTarget(const std::string& target, const std::string& layer, long long feature,
                                TargetReading* reading = nullptr);

// GDAL's file list of an open dataset (the file and its side files).
std::vector<std::string> datasetFiles(GDALDataset& dataset);

// The warning for a layer of several features of which one was planned
// without --feature naming it ("planned feature 0 of 8; --features all plans
// every one"), or an empty text for a layer of one feature.
std::string unpickedFeaturesWarning(long long featureCount, long long feature);

// Gives the geometry the coordinate system `srs` names (anything
// OGRSpatialReference::SetFromUserInput reads: "EPSG:4326", WKT, a PROJ
// string, ...), taken in GIS axis order (easting or longitude first). An
// empty `srs` changes nothing. Throws std::runtime_error when `srs` names no
// coordinate system, and UsageError when the geometry has a coordinate
// system of its own that is not the same.
void applySrs(OGRGeometry& geometry, const std::string& srs);

// Opens a vector file read-only. Throws std::runtime_error with GDAL's reason.
GDALDatasetUniquePtr openVectorFile(const std::string& path);

// The layer of the dataset (read from `path`) named `name`, or its first
// layer when `name` is empty. Throws std::runtime_error naming the layers
// there are when none has the name.
OGRLayer& chooseLayer(GDALDataset& dataset, const std::string& path, const std::string& name);

// True when the text starts with a WKT geometry keyword.
bool looksLikeWktText(const std::string& text);

// Why a geometry cannot be planned though GDAL read it: its first vertex
// that is not a finite number ("vertex 3 is (500500, nan, 10): not a finite
// number"), counted from 0 over every part and ring. Empty when there is none.
std::string nonFiniteVertex(const OGRGeometry& geometry);

// Why a feature GDAL read without a geometry has none, when it is not simply
// empty: GDAL's reason (`gdalError`, the message of a failure it reported
// while reading the feature), or, for a GeoPackage, a geometry blob that is
// there but is not a geometry. Empty when the feature has no geometry at all.
std::string unreadableGeometry(GDALDataset& dataset, OGRLayer& layer, const OGRFeature& feature,
                               const std::string& gdalError);

// Makes the geometry 2.5-D (or keeps its Z) and gives every vertex the height
// `altitude`; a measure, if any, is kept.
void liftToAltitude(OGRGeometry& geometry, double altitude);

}  // namespace vorel::app
