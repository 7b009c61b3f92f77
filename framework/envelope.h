#pragma once

#include <limits>

#include "vorel_export.h"

// A four-dimensional extent: a closed interval over X, Y, Z and M each. A
// dimension is set when its minimum is not +infinity and its maximum is not
// -infinity (a NaN bound counts as set); the defaults leave all four unset.
// No invariant is enforced: inverted and NaN intervals are stored as given.
// Every operation takes all four dimensions, unset ones included. Merge keeps
// a bound only if it is strictly beyond other's, so a tie or a NaN on either
// side stores other's bound; Intersect shrinks the same way round. Intersects
// and Contains compare closed intervals and are false for any NaN bound.
// No operation allocates, throws or locks.
class VOREL_API Envelope {
 public:
  static constexpr double kUnsetMin = std::numeric_limits<double>::infinity();
  static constexpr double kUnsetMax = -std::numeric_limits<double>::infinity();

  Envelope(double minX = kUnsetMin, double maxX = kUnsetMax, double minY = kUnsetMin,
           double maxY = kUnsetMax, double minZ = kUnsetMin, double maxZ = kUnsetMax,
           double minM = kUnsetMin, double maxM = kUnsetMax);
  Envelope(const Envelope& other);
  Envelope(Envelope&& other);  // leaves the source unchanged
  Envelope& operator=(const Envelope& other);

  void resetExtents(double minX, double maxX, double minY, double maxY, double minZ, double maxZ,
                    double minM, double maxM);

  bool isXInit() const;
  bool isYInit() const;
  bool isZInit() const;
  bool isMInit() const;
  bool IsInit() const;  // any dimension set

  void Merge(const Envelope& other);
  void Merge(double x, double y, double z, double m);
  bool Intersects(const Envelope& other) const;
  // Unsets every dimension when Intersects fails; copies other when nothing
  // here is set; otherwise shrinks to the common part.
  void Intersect(const Envelope& other);
  bool Contains(const Envelope& other) const;

  double minX;
  double maxX;
  double minY;
  double maxY;
  double minZ;
  double maxZ;
  double minM;
  double maxM;
};
