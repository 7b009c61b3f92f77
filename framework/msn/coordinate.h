#pragma once

// Plain records that route points are built from.

// A position with a time stamp. The default point of the mission model is
// (NaN, NaN, NaN, 631065600.0): no position, at the model's epoch.
struct Coordinate {
  double x;
  double y;
  double z;
  double time;  // seconds since 1970-01-01T00:00:00Z
};

// Attitude as three angles in degrees, in the order roll, pitch, yaw.
union EulerAngles {
  double angles[3];
};

// The mission model's default time stamp, 1990-01-01T00:00:00Z.
inline constexpr double kMissionEpoch = 631065600.0;
