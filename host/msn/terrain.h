#pragma once

// The mission library's terrain model: the ground the follow operations fly
// over. It is this host's own (a real host keeps its elevation service behind
// its own interface), so it is declared here, beside the library, not among
// the framework's headers.
//
// Rules:
// - A terrain model is one single-band raster that GDAL opens (GeoTIFF, VRT,
//   SRTM .hgt, ...), georeferenced by a geotransform. A raster with several
//   bands is refused: which band holds heights is not ours to guess
//   (`gdal_translate -b N` makes a one-band copy). The band's scale and offset
//   apply; heights are metres, or feet or US survey feet when the band's unit
//   says so (converted); a band in any other unit is refused.
// - It is sampled at points of the planning frame, the metric plane planning
//   works in. A frame of null means the raster's coordinates are the planning
//   plane's; otherwise the raster must have a coordinate system, and every
//   point goes through OGR's transformation from the frame to it (GIS axis
//   order on both sides).
// - The ground at a point is the bilinear blend of the four cell centres
//   around it. Within the outer half cell of the raster the edge cells are
//   used as they are. A point outside the raster, or one whose blend needs a
//   nodata (or NaN) cell, has no ground: sampling throws
//   std::runtime_error naming the point and the raster. So does a ground that
//   is not finite or lies outside -500 to 9000 m (below the lowest shore and
//   above the highest summit on Earth): a cell at -1e38 is an unset nodata,
//   never an elevation.
// - A raster whose geotransform is not finite or gives cells under a
//   millimetre, or whose coordinate system is geocentric, is refused.
// - The raster is read one block at a time and blocks are kept (heights as
//   32-bit floats, up to kCacheBytes; past that the cache starts afresh), so
//   sampling never reads per point. A raster stored in blocks of its own over
//   kLargestBlockBytes is refused: GDAL would read one whole for any sample. Every model is safe to sample from any
//   number of threads: reads of the one GDAL dataset are serialised, kept
//   blocks are shared read-only, and each Sampler has its own transformation.
// - For comparison the model can also read the straightforward way
//   (Reading::windowPerSample): every sample reads its own window of at most
//   2 x 2 cells through GDALRasterBand::RasterIO and nothing is kept, each
//   Sampler on a dataset of its own. The answers are the same; it is kept as
//   the reference the kept blocks are measured and checked against.
// - The host sets one model host-wide, as it sets the default parameters, and
//   under the same kind of lock. Planning takes the current one when it
//   starts; replacing or clearing it later does not disturb that planning.
//   A thread inside a PlanningContext::Scope (planningcontext.h) samples
//   its context's model instead.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "vorel_export.h"

class OGRSpatialReference;

namespace vorel::msn {

class VOREL_API TerrainModel {
 public:
  static constexpr std::size_t kCacheBytes = std::size_t{256} << 20;
  // The largest block of the raster's own a model reads (GDAL reads a block
  // whole, whatever window is asked of it).
  static constexpr std::size_t kLargestBlockBytes = std::size_t{64} << 20;

  // Opens the raster; throws std::runtime_error saying why it cannot serve
  // (not a raster, several bands, no georeferencing, a CRS that cannot be
  // reached from the frame). The frame is copied.
  enum class Reading { keptBlocks, windowPerSample };
  TerrainModel(const std::string& path, const OGRSpatialReference* planningFrame,
               Reading reading = Reading::keptBlocks);
  ~TerrainModel();
  TerrainModel(const TerrainModel&) = delete;
  TerrainModel& operator=(const TerrainModel&) = delete;

  const std::string& path() const;
  struct Raster;  // the opened raster; opaque

  // The side of a cell in the planning frame's units: the shorter of the two,
  // measured at the raster's centre.
  double cellSize() const;

  // The ground at one point of the planning frame (see the rules above).
  // For many points use a Sampler, which keeps its blocks at hand.
  double groundAt(double x, double y) const;

  // One thread's reader of a model. Not to be shared between threads; make
  // one per thread, as cheaply as one follow operation needs.
  class VOREL_API Sampler {
   public:
    explicit Sampler(const TerrainModel& model);
    ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    double groundAt(double x, double y);
    // The fractions t in (0, 1), ascending, at which the straight leg from
    // (x0, y0) to (x1, y1) crosses a row or column of cell centres: between
    // them the blended ground is smooth, so samples there catch every kink
    // (a cliff narrower than the sampling step included). Where the frame is
    // not the raster's own, the leg is taken as straight in the raster too.
    void crossings(double x0, double y0, double x1, double y1, std::vector<double>& fractions);

   private:
    struct Reader;
    std::unique_ptr<Reader> reader_;
  };

 private:
  std::unique_ptr<Raster> raster_;
};

// The host-wide model. setTerrainModel opens the raster first and replaces the
// current model only when that succeeded; a failure leaves it as it was.
VOREL_API void setTerrainModel(const std::string& path, const OGRSpatialReference* planningFrame,
                               TerrainModel::Reading reading = TerrainModel::Reading::keptBlocks);
VOREL_API void clearTerrainModel();
// The current model, or null when none is set.
VOREL_API std::shared_ptr<const TerrainModel> terrainModel();
// The ground sampling distance of the follow operations when the planner is
// given none: the current model's cell size, else kDefaultTerrainStep metres.
inline constexpr double kDefaultTerrainStep = 10.0;
VOREL_API double defaultTerrainStep();

}  // namespace vorel::msn
