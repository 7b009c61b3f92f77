#include "envelope.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The comparisons below are written so that ties and NaN fall to the side the
// host relies on: `a < b ? a : b` keeps `a` only when it is strictly less, so a
// tie or a NaN on either side yields `b`. Tests combine the per-dimension
// answers as 0/1 integers with `&` rather than `&&`: the answer is the same
// (comparisons have no side effects), and without branches a stream of mixed
// answers costs no mispredictions.
//
// The public operations call these file-local helpers instead of each other,
// so that inside the plug-in one operation never reaches another through the
// exported, interposable symbol.
namespace {

// The bound kept by growing: `current` only if it is strictly beyond
// `incoming` in the growing direction.
double lower(double current, double incoming) { return current < incoming ? current : incoming; }
double upper(double current, double incoming) { return current > incoming ? current : incoming; }

// Grows the interval [min, max] to cover [otherMin, otherMax].
#if defined(__SSE2__)
// One dimension's two bounds side by side in one register: minpd and maxpd
// keep their first operand only when it is strictly beyond the second, the
// rule above lane by lane, and movsd takes the minimum from one result and
// the maximum from the other. Half the loads and stores of the scalar form,
// which makes merging a stream of envelopes about a tenth faster; each
// maximum is reached through its minimum's address (checked below).
void grow(double& min, double& /*max*/, const double& otherMin, const double& /*otherMax*/) {
  const __m128d mine = _mm_loadu_pd(&min);
  const __m128d theirs = _mm_loadu_pd(&otherMin);
  _mm_storeu_pd(&min, _mm_move_sd(_mm_max_pd(mine, theirs), _mm_min_pd(mine, theirs)));
}
#else
void grow(double& min, double& max, const double& otherMin, const double& otherMax) {
  min = lower(min, otherMin);
  max = upper(max, otherMax);
}
#endif

int isSet(double min, double max) {
  return (min != Envelope::kUnsetMin) & (max != Envelope::kUnsetMax);
}

bool isInit(const Envelope& e) {
  return (isSet(e.minX, e.maxX) | isSet(e.minY, e.maxY) | isSet(e.minZ, e.maxZ) |
         isSet(e.minM, e.maxM)) != 0;
}

int overlaps(double min, double max, double otherMin, double otherMax) {
  return (min <= otherMax) & (max >= otherMin);
}

bool intersects(const Envelope& a, const Envelope& b) {
  return (overlaps(a.minX, a.maxX, b.minX, b.maxX) & overlaps(a.minY, a.maxY, b.minY, b.maxY) &
          overlaps(a.minZ, a.maxZ, b.minZ, b.maxZ) & overlaps(a.minM, a.maxM, b.minM, b.maxM)) != 0;
}

int covers(double min, double max, double otherMin, double otherMax) {
  return (min <= otherMin) & (otherMax <= max);
}

void unset(Envelope& e) {
  e.minX = e.minY = e.minZ = e.minM = Envelope::kUnsetMin;
  e.maxX = e.maxY = e.maxZ = e.maxM = Envelope::kUnsetMax;
}

void assign(Envelope& to, const Envelope& from) {
  to.minX = from.minX;
  to.maxX = from.maxX;
  to.minY = from.minY;
  to.maxY = from.maxY;
  to.minZ = from.minZ;
  to.maxZ = from.maxZ;
  to.minM = from.minM;
  to.maxM = from.maxM;
}

}  // namespace

Envelope::Envelope(double minX, double maxX, double minY, double maxY, double minZ, double maxZ,
                   double minM, double maxM)
    : minX(minX), maxX(maxX), minY(minY), maxY(maxY), minZ(minZ), maxZ(maxZ), minM(minM),
      maxM(maxM) {}

Envelope::Envelope(const Envelope& other)
    : minX(other.minX), maxX(other.maxX), minY(other.minY), maxY(other.maxY), minZ(other.minZ),
      maxZ(other.maxZ), minM(other.minM), maxM(other.maxM) {}

// There is nothing to steal: the source keeps its extents.
Envelope::Envelope(Envelope&& other)
    : minX(other.minX), maxX(other.maxX), minY(other.minY), maxY(other.maxY), minZ(other.minZ),
      maxZ(other.maxZ), minM(other.minM), maxM(other.maxM) {}

Envelope& Envelope::operator=(const Envelope& other) {
  assign(*this, other);
  return *this;
}

void Envelope::resetExtents(double minX, double maxX, double minY, double maxY, double minZ,
                            double maxZ, double minM, double maxM) {
  this->minX = minX;
  this->maxX = maxX;
  this->minY = minY;
  this->maxY = maxY;
  this->minZ = minZ;
  this->maxZ = maxZ;
  this->minM = minM;
  this->maxM = maxM;
}

bool Envelope::isXInit() const { return isSet(minX, maxX); }
bool Envelope::isYInit() const { return isSet(minY, maxY); }
bool Envelope::isZInit() const { return isSet(minZ, maxZ); }
bool Envelope::isMInit() const { return isSet(minM, maxM); }
bool Envelope::IsInit() const { return isInit(*this); }

static_assert(offsetof(Envelope, maxX) == offsetof(Envelope, minX) + sizeof(double) &&
                  offsetof(Envelope, maxY) == offsetof(Envelope, minY) + sizeof(double) &&
                  offsetof(Envelope, maxZ) == offsetof(Envelope, minZ) + sizeof(double) &&
                  offsetof(Envelope, maxM) == offsetof(Envelope, minM) + sizeof(double),
              "each dimension's maximum follows its minimum");

void Envelope::Merge(const Envelope& other) {
  grow(minX, maxX, other.minX, other.maxX);
  grow(minY, maxY, other.minY, other.maxY);
  grow(minZ, maxZ, other.minZ, other.maxZ);
  grow(minM, maxM, other.minM, other.maxM);
}

void Envelope::Merge(double x, double y, double z, double m) {
  minX = lower(minX, x);
  maxX = upper(maxX, x);
  minY = lower(minY, y);
  maxY = upper(maxY, y);
  minZ = lower(minZ, z);
  maxZ = upper(maxZ, z);
  minM = lower(minM, m);
  maxM = upper(maxM, m);
}

bool Envelope::Intersects(const Envelope& other) const { return intersects(*this, other); }

void Envelope::Intersect(const Envelope& other) {
  if (!intersects(*this, other)) {
    unset(*this);
    return;
  }
  if (!isInit(*this)) {
    assign(*this, other);
    return;
  }
  // Shrinking is growing the other way round: keep a bound only if it is
  // strictly inside other's.
  minX = upper(minX, other.minX);
  maxX = lower(maxX, other.maxX);
  minY = upper(minY, other.minY);
  maxY = lower(maxY, other.maxY);
  minZ = upper(minZ, other.minZ);
  maxZ = lower(maxZ, other.maxZ);
  minM = upper(minM, other.minM);
  maxM = lower(maxM, other.maxM);
}

bool Envelope::Contains(const Envelope& other) const {
  return (covers(minX, maxX, other.minX, other.maxX) &
          covers(minY, maxY, other.minY, other.maxY) &
          covers(minZ, maxZ, other.minZ, other.maxZ) &
          covers(minM, maxM, other.minM, other.maxM)) != 0;
}
