#pragma once

#include <string>
#include <vector>

#include "output/routetable.h"

namespace vorel::app {

// The ground at a distance along the route, in metres.
struct ProfileSample {
  double distance;
  double ground;
};

// What the profile draws besides the route: the ground under it, sampled
// along the distance flown, and the band terrain following keeps to,
// ground + height +- tolerance.
struct Profile {
  std::vector<ProfileSample> ground;
  double height;
  double tolerance;
};

// The distance flown to each point over the ground (x, y in metres), from 0.
std::vector<double> distancesFlown(const std::vector<RoutePoint>& points);

// Draws the elevation profile with cairo into a PNG or SVG file, chosen by
// the extension: distance flown across, altitude up, both in metres with
// their axes; the ground filled, the tolerance band shaded above it, the
// route's altitude drawn solid and wide on sensing legs and thin and dashed
// in transit, as the route picture draws them. Points are in a metric
// frame. Throws std::runtime_error with cairo's reason when the file cannot
// be written; callers write through an OutputStaging.
void drawProfilePicture(const std::string& path, const std::vector<RoutePoint>& points, const Profile& profile);

}  // namespace vorel::app
