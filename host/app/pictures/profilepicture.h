#pragma once

#include <string>
#include <vector>

#include "output/routetable.h"
#include "pictures/caption.h"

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
// the extension: distance flown across (metres, or kilometres once the
// ticks are kilometres apart), altitude up in metres, with their axes;
// under the caption's title and coordinate system, the ground filled, the
// tolerance band shaded above it, the route's altitude drawn solid and wide
// where the camera is on and dashed over a white edge in transit, as the
// route picture draws them, and a strip above the plot showing which is
// flown where (transit legs are often too short to see at the route's
// scale), and under the plot a panel of the height above the ground along
// the route, the band around the flying height shaded and its lowest point
// marked and labelled. Points are in a metric frame. Throws std::runtime_error with
// cairo's reason when the file cannot be written; callers write through an
// OutputStaging.
void drawProfilePicture(const std::string& path, const std::vector<RoutePoint>& points, const Profile& profile,
                        const PictureCaption& caption);

}  // namespace vorel::app
