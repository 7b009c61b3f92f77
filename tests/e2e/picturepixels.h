#pragma once

// A PNG picture's pixels, read through GDAL, and where its legend starts.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include <gdal_priv.h>

namespace vorel::e2e {

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* at(int column, int row) const {
    return &rgb[3 * (static_cast<std::size_t>(row) * width + column)];
  }
};

inline Pixels readPixels(const std::string& png) {
  GDALAllRegister();
  const GDALDatasetUniquePtr image(GDALDataset::Open(png.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (image == nullptr || image->GetRasterCount() < 3) throw std::runtime_error("cannot read " + png);
  Pixels pixels;
  pixels.width = image->GetRasterXSize();
  pixels.height = image->GetRasterYSize();
  pixels.rgb.resize(static_cast<std::size_t>(3) * pixels.width * pixels.height);
  int bands[] = {1, 2, 3};
  if (image->RasterIO(GF_Read, 0, 0, pixels.width, pixels.height, pixels.rgb.data(), pixels.width, pixels.height,
                      GDT_Byte, 3, bands, 3, 3 * pixels.width, 1, nullptr) != CE_None)
    throw std::runtime_error("cannot read the pixels of " + png);
  return pixels;
}

// The legend's rule: the lowest row that is grey across most of the
// picture; -1 when there is none.
inline int legendRuleRow(const Pixels& pixels) {
  for (int row = pixels.height - 1; row >= 0; --row) {
    int grey = 0;
    for (int column = 0; column < pixels.width; ++column) {
      const unsigned char* p = pixels.at(column, row);
      if (p[0] == p[1] && p[1] == p[2] && p[0] > 150 && p[0] < 220) ++grey;
    }
    if (grey > pixels.width * 8 / 10) return row;
  }
  return -1;
}

}  // namespace vorel::e2e
