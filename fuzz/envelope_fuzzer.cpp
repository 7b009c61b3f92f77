// Runs random operations on four envelopes and checks every step against a
// reference model: a box held as two arrays of four bounds, each operation
// written as a loop straight from the rules the host relies on. Bounds are
// compared by bit pattern (any NaN matching any NaN), so the side a tie is
// taken from shows in the sign of a zero.
//
// The operations under test compile to branch-free code, so code coverage
// alone cannot tell a tie or a NaN from an ordinary case. The harness therefore
// counts, in libFuzzer's extra counters, which value situation each bound
// comparison met (operation, dimension, bound, relation of the two values), and
// which way each operation went; libFuzzer keeps inputs that reach a new one.
//
// Input: a stream of operations, each an opcode byte, a slot byte (target in
// the low two bits, operand in the next two) and the values it needs. A value
// is one tag byte: below 16 a special (zeros, infinities, NaNs, extremes),
// below 0xC0 a point on a coarse grid (so that bounds often tie), otherwise
// the next eight bytes as a raw double.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "envelope.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kSlots = 4;

struct Model {
  double lo[4] = {kInf, kInf, kInf, kInf};
  double hi[4] = {-kInf, -kInf, -kInf, -kInf};

  bool set(int d) const { return lo[d] != kInf && hi[d] != -kInf; }
  bool init() const { return set(0) || set(1) || set(2) || set(3); }

  bool intersects(const Model& o) const {
    for (int d = 0; d < 4; ++d) {
      if (!(lo[d] <= o.hi[d] && hi[d] >= o.lo[d])) return false;
    }
    return true;
  }
  bool contains(const Model& o) const {
    for (int d = 0; d < 4; ++d) {
      if (!(lo[d] <= o.lo[d] && o.hi[d] <= hi[d])) return false;
    }
    return true;
  }
  void merge(const Model& o) {
    for (int d = 0; d < 4; ++d) {
      if (!(lo[d] < o.lo[d])) lo[d] = o.lo[d];
      if (!(hi[d] > o.hi[d])) hi[d] = o.hi[d];
    }
  }
  void intersect(const Model& o) {
    if (!intersects(o)) {
      *this = Model();
      return;
    }
    if (!init()) {
      *this = o;
      return;
    }
    for (int d = 0; d < 4; ++d) {
      if (!(lo[d] > o.lo[d])) lo[d] = o.lo[d];
      if (!(hi[d] < o.hi[d])) hi[d] = o.hi[d];
    }
  }
};

Model fromValues(const double v[8]) {
  Model m;
  for (int d = 0; d < 4; ++d) {
    m.lo[d] = v[2 * d];
    m.hi[d] = v[2 * d + 1];
  }
  return m;
}

Model pointModel(const double p[4]) {
  Model m;
  for (int d = 0; d < 4; ++d) m.lo[d] = m.hi[d] = p[d];
  return m;
}

// Situations the inputs have reached; read by libFuzzer, unused elsewhere.
enum Situation { kMergeOp, kPointOp, kIntersectsOp, kIntersectOp, kContainsOp, kSituationOps };
constexpr int kRelations = 12;
constexpr int kBoundSituations = kSituationOps * 4 * 2 * kRelations;
constexpr int kOutcomes = 32;
__attribute__((section("__libfuzzer_extra_counters"), used))
std::uint8_t situations[kBoundSituations + kOutcomes];

// How two bounds relate: order, a tie with equal or opposite signs, a NaN on
// either side; and whether either is infinite.
int relation(double mine, double theirs) {
  int order = 0;
  if (std::isnan(mine)) {
    order = 4;
  } else if (std::isnan(theirs)) {
    order = 5;
  } else if (mine < theirs) {
    order = 0;
  } else if (mine > theirs) {
    order = 1;
  } else {
    order = std::signbit(mine) == std::signbit(theirs) ? 2 : 3;
  }
  const bool infinite = std::isinf(mine) || std::isinf(theirs);
  return order * 2 + (infinite ? 1 : 0);
}

void noteBounds(Situation op, const Model& mine, const Model& theirs) {
  for (int d = 0; d < 4; ++d) {
    const int base = ((op * 4 + d) * 2) * kRelations;
    ++situations[base + relation(mine.lo[d], theirs.lo[d])];
    ++situations[base + kRelations + relation(mine.hi[d], theirs.hi[d])];
  }
}

void noteOutcome(int outcome) { ++situations[kBoundSituations + outcome % kOutcomes]; }

[[noreturn]] void fail(const char* what, int slot) {
  std::fprintf(stderr, "envelope differs from the model: %s (slot %d)\n", what, slot);
  std::abort();
}

bool sameBound(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::memcpy(&x, &a, sizeof a);
  std::memcpy(&y, &b, sizeof b);
  return x == y;
}

void expectSame(const Envelope& e, const Model& m, int slot) {
  const double actual[8] = {e.minX, e.maxX, e.minY, e.maxY, e.minZ, e.maxZ, e.minM, e.maxM};
  for (int d = 0; d < 4; ++d) {
    if (!sameBound(actual[2 * d], m.lo[d]) || !sameBound(actual[2 * d + 1], m.hi[d])) {
      fail("bounds", slot);
    }
  }
  const bool set[4] = {e.isXInit(), e.isYInit(), e.isZInit(), e.isMInit()};
  for (int d = 0; d < 4; ++d) {
    if (set[d] != m.set(d)) fail("dimension set", slot);
  }
  if (e.IsInit() != m.init()) fail("IsInit", slot);
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return size_ == 0; }
  std::uint8_t byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  double value() {
    static const double kSpecials[16] = {
        0.0,
        -0.0,
        kInf,
        -kInf,
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::lowest(),
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        1.0,
        -1.0,
        0.5,
        1e300,
        -1e-300,
    };
    const std::uint8_t tag = byte();
    if (tag < 16) return kSpecials[tag];
    if (tag < 0xC0) return (tag - 104) / 8.0;
    std::uint8_t raw[8] = {};
    for (std::uint8_t& b : raw) b = byte();
    double v = 0;
    std::memcpy(&v, raw, sizeof v);
    return v;
  }
  void values(double* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = value();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Builds an envelope passing only the first `given` arguments, so that the
// defaults of the rest are exercised too.
Envelope construct(const double v[8], int given) {
  switch (given) {
    case 0: return Envelope();
    case 1: return Envelope(v[0]);
    case 2: return Envelope(v[0], v[1]);
    case 3: return Envelope(v[0], v[1], v[2]);
    case 4: return Envelope(v[0], v[1], v[2], v[3]);
    case 5: return Envelope(v[0], v[1], v[2], v[3], v[4]);
    case 6: return Envelope(v[0], v[1], v[2], v[3], v[4], v[5]);
    case 7: return Envelope(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    default: return Envelope(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
  }
}

Model constructModel(const double v[8], int given) {
  double all[8] = {kInf, -kInf, kInf, -kInf, kInf, -kInf, kInf, -kInf};
  for (int i = 0; i < given && i < 8; ++i) all[i] = v[i];
  return fromValues(all);
}

enum Op : std::uint8_t {
  kConstruct,
  kReset,
  kCopy,
  kMove,
  kAssign,
  kMergeEnvelope,
  kMergePoint,
  kIntersects,
  kIntersect,
  kContains,
  kOpCount
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  Envelope envelopes[kSlots];
  Model models[kSlots];

  while (!in.empty()) {
    const int op = in.byte() % kOpCount;
    const std::uint8_t slots = in.byte();
    const int a = slots % kSlots;
    const int b = (slots / kSlots) % kSlots;
    Envelope& target = envelopes[a];
    const Envelope& other = envelopes[b];
    double v[8] = {};

    switch (op) {
      case kConstruct: {
        const int given = in.byte() % 9;
        in.values(v, given);
        target = construct(v, given);
        models[a] = constructModel(v, given);
        break;
      }
      case kReset:
        in.values(v, 8);
        target.resetExtents(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        models[a] = fromValues(v);
        break;
      case kCopy: {
        const Envelope copy(other);
        expectSame(copy, models[b], b);
        break;
      }
      case kMove: {
        Envelope& source = envelopes[b];
        const Envelope moved(std::move(source));
        expectSame(moved, models[b], b);
        break;  // the source is checked with every slot below
      }
      case kAssign:
        if (&(target = other) != &target) fail("assignment result", a);
        models[a] = models[b];
        break;
      case kMergeEnvelope:
        noteBounds(kMergeOp, models[a], models[b]);
        target.Merge(other);
        models[a].merge(Model(models[b]));
        break;
      case kMergePoint:
        in.values(v, 4);
        noteBounds(kPointOp, models[a], pointModel(v));
        target.Merge(v[0], v[1], v[2], v[3]);
        models[a].merge(pointModel(v));
        break;
      case kIntersects:
        noteBounds(kIntersectsOp, models[a], models[b]);
        noteOutcome(models[a].intersects(models[b]) ? 0 : 1);
        if (target.Intersects(other) != models[a].intersects(models[b])) fail("Intersects", a);
        break;
      case kIntersect:
        if (!models[a].intersects(models[b])) {
          noteOutcome(2);
        } else if (!models[a].init()) {
          noteOutcome(3);
        } else {
          noteOutcome(4);
          noteBounds(kIntersectOp, models[a], models[b]);  // only when shrinking
        }
        target.Intersect(other);
        models[a].intersect(Model(models[b]));
        break;
      case kContains:
        noteBounds(kContainsOp, models[a], models[b]);
        noteOutcome(models[a].contains(models[b]) ? 5 : 6);
        if (target.Contains(other) != models[a].contains(models[b])) fail("Contains", a);
        break;
    }
    for (int i = 0; i < kSlots; ++i) expectSame(envelopes[i], models[i], i);
    // Which dimensions of the target are set after the operation.
    noteOutcome(16 + models[a].set(0) + 2 * models[a].set(1) +
                4 * models[a].set(2) + 8 * models[a].set(3));
  }
  return 0;
}
