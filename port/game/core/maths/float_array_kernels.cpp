#include "port/game/core/maths/float_array_kernels.h"

#include <array>
#include <atomic>
#include <cmath>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace {

using Lanes = std::array<f32, 4>;

struct Element {
  Lanes first;
  Lanes rotation;
  Lanes third;
};

// The transform kernels ran on the vector unit, which treats denormal
// inputs and results as zero of the same sign. The host's own modes do the
// same for every operation while a kernel runs; the fences keep the
// compiler from moving guest loads and stores out of that span.
class VectorUnitMode {
 public:
  VectorUnitMode() {
#if defined(__x86_64__) || defined(_M_X64)
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
#elif defined(__aarch64__)
    asm volatile("mrs %0, fpcr" : "=r"(saved_));
    asm volatile("msr fpcr, %0" : : "r"(saved_ | kFlushToZero));
#else
#error "no flush-to-zero mode known for this host"
#endif
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  ~VectorUnitMode() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
#if defined(__x86_64__) || defined(_M_X64)
    _mm_setcsr(saved_);
#elif defined(__aarch64__)
    asm volatile("msr fpcr, %0" : : "r"(saved_));
#endif
  }
  VectorUnitMode(const VectorUnitMode&) = delete;
  VectorUnitMode& operator=(const VectorUnitMode&) = delete;

 private:
#if defined(__x86_64__) || defined(_M_X64)
  static constexpr unsigned kFlushToZero = 0x8000;
  static constexpr unsigned kDenormalsAreZero = 0x0040;
  unsigned saved_;
#else
  static constexpr u64 kFlushToZero = u64{1} << 24;  // FZ: inputs and results
  u64 saved_;
#endif
};

Lanes LoadLanes(const be<f32> (&v)[4]) { return {v[0], v[1], v[2], v[3]}; }
void StoreLanes(be<f32> (&v)[4], const Lanes& l) {
  for (int i = 0; i < 4; ++i) {
    v[i] = l[i];
  }
}

Element LoadElement(u32 address) {
  const auto& e = *Translate<TransformElement>(address);
  return {LoadLanes(e.first), LoadLanes(e.rotation), LoadLanes(e.third)};
}
void StoreElement(u32 address, const Element& e) {
  auto& out = *Translate<TransformElement>(address);
  StoreLanes(out.first, e.first);
  StoreLanes(out.rotation, e.rotation);
  StoreLanes(out.third, e.third);
}
u32 ElementAt(u32 array, s32 i) { return array + static_cast<u32>(i) * sizeof(TransformElement); }
u32 RecordAt(u32 array, s32 i) { return array + static_cast<u32>(i) * sizeof(FiveFloatRecord); }
bool Flag(u32 flags, s32 i) { return Load<u16>(flags + static_cast<u32>(i) * 2) != 0; }

Lanes Sub(const Lanes& a, const Lanes& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}; }
Lanes AddScaled(const Lanes& a, const Lanes& b, f32 w) {
  return {a[0] + b[0] * w, a[1] + b[1] * w, a[2] + b[2] * w, a[3] + b[3] * w};
}
// a + (b - a) * w, lane by lane.
Lanes Toward(const Lanes& a, const Lanes& b, f32 w) { return AddScaled(a, Sub(b, a), w); }
f32 Dot4(const Lanes& a, const Lanes& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// p (x) q = (pw*qv + qw*pv + pv x qv, pw*qw - pv.qv)
Lanes Multiply(const Lanes& p, const Lanes& q) {
  const f32 pw = p[3];
  const f32 qw = q[3];
  return {pw * q[0] + qw * p[0] + (p[1] * q[2] - p[2] * q[1]), pw * q[1] + qw * p[1] + (p[2] * q[0] - p[0] * q[2]),
          pw * q[2] + qw * p[2] + (p[0] * q[1] - p[1] * q[0]), pw * qw - (p[0] * q[0] + p[1] * q[1] + p[2] * q[2])};
}

// a times the conjugate of b; the w lane is a.w*b.w + a.v.b.v.
Lanes MultiplyConjugate(const Lanes& a, const Lanes& b) {
  const Lanes conjugate{-b[0], -b[1], -b[2], b[3]};
  Lanes r = Multiply(a, conjugate);
  r[3] = a[3] * b[3] + (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
  return r;
}

// q scaled by a reciprocal square root refined by one Newton-Raphson step.
Lanes Normalise(const Lanes& q) {
  const f32 n = Dot4(q, q);
  const f32 y0 = 1.0f / std::sqrt(n);
  const f32 m = y0 * (1.5f - (0.5f * n) * (y0 * y0));
  return {q[0] * m, q[1] * m, q[2] * m, q[3] * m};
}

// from blended toward `to` along the shorter arc and normalised.
Lanes NlerpShortest(const Lanes& from, Lanes to, f32 w) {
  if (!(Dot4(from, to) >= 0.0f)) {  // negative or not a number
    to = {-to[0], -to[1], -to[2], -to[3]};
  }
  return Normalise(Toward(from, to, w));
}

Element Difference(const Element& a, const Element& b) {
  return {Sub(a.first, b.first), MultiplyConjugate(a.rotation, b.rotation), Sub(a.third, b.third)};
}

// The difference d applied on top of t: d's rotation composed on the left.
Element ApplyAdditive(const Element& t, const Element& d, f32 w) {
  return {AddScaled(t.first, d.first, w), NlerpShortest(t.rotation, Multiply(d.rotation, t.rotation), w),
          AddScaled(t.third, d.third, w)};
}

Element BlendToward(const Element& t, const Element& d, f32 w) {
  return {Toward(t.first, d.first, w), NlerpShortest(t.rotation, d.rotation, w), Toward(t.third, d.third, w)};
}

template <typename F>
void ForEachValue(u32 out, u32 a, u32 b, s32 count, F f) {
  for (s32 i = 0; i < count; ++i) {
    const auto& ra = *Translate<FiveFloatRecord>(RecordAt(a, i));
    const auto& rb = *Translate<FiveFloatRecord>(RecordAt(b, i));
    std::array<f32, 5> result;
    for (int k = 0; k < 5; ++k) {
      result[k] = f(i, ra.values[k], rb.values[k]);
    }
    auto& ro = *Translate<FiveFloatRecord>(RecordAt(out, i));
    for (int k = 0; k < 5; ++k) {
      ro.values[k] = result[k];
    }
  }
}

}  // namespace

// guest 0x82443898
void FloatArrayKernelVec(u32 out, u32 a, u32 b, s32 count) {
  const VectorUnitMode mode;
  for (s32 i = 0; i < count; ++i) {
    StoreElement(ElementAt(out, i), Difference(LoadElement(ElementAt(a, i)), LoadElement(ElementAt(b, i))));
  }
}
GUEST_FUNCTION(0x82443898, FloatArrayKernelVec);

// guest 0x82443750
void FloatArrayKernelVecFlagged(u32 out, u32 a, u32 b, s32 count, u32 flags) {
  const VectorUnitMode mode;
  for (s32 i = 0; i < count; ++i) {
    const Element ea = LoadElement(ElementAt(a, i));
    StoreElement(ElementAt(out, i), Flag(flags, i) && b != 0 ? Difference(ea, LoadElement(ElementAt(b, i))) : ea);
  }
}
GUEST_FUNCTION(0x82443750, FloatArrayKernelVecFlagged);

// guest 0x824435F0
void FloatArrayKernelScaled(u32 out, u32 a, u32 b, s32 count, f32 w) {
  const VectorUnitMode mode;
  for (s32 i = 0; i < count; ++i) {
    const Element t = LoadElement(ElementAt(a, i));
    Element d = LoadElement(ElementAt(b, i));
    if (out == b) {
      d.rotation = t.rotation;  // the kernel stores a's rotation into out before it reads b's
    }
    StoreElement(ElementAt(out, i), ApplyAdditive(t, d, w));
  }
}
GUEST_FUNCTION(0x824435F0, FloatArrayKernelScaled);

// guest 0x82443410
void FloatArrayKernelScaledFlagged(u32 out, u32 a, u32 b, s32 count, f32 w, u32 flags) {
  const VectorUnitMode mode;
  const f32 full = Load<f32>(kFullBlendWeightConstant);
  for (s32 i = 0; i < count; ++i) {
    const Element t = LoadElement(ElementAt(a, i));
    Element d = LoadElement(ElementAt(b, i));
    Element result;
    if (Flag(flags, i)) {
      result = ApplyAdditive(t, d, w);
    } else if (w == full) {
      result = d;
    } else {
      if (out == b) {
        d.rotation = t.rotation;  // the blend starts by storing t's rotation into out
      }
      result = BlendToward(t, d, w);
    }
    StoreElement(ElementAt(out, i), result);
  }
}
GUEST_FUNCTION(0x82443410, FloatArrayKernelScaledFlagged);

// guest 0x82443328
void FloatArrayKernelVecLerp(u32 out, u32 b, s32 count, f32 w) {
  const VectorUnitMode mode;
  for (s32 i = 0; i < count; ++i) {
    StoreElement(ElementAt(out, i), BlendToward(LoadElement(ElementAt(out, i)), LoadElement(ElementAt(b, i)), w));
  }
}
GUEST_FUNCTION(0x82443328, FloatArrayKernelVecLerp);

// guest 0x82442E58
void FloatArrayKernelB(u32 out, u32 a, u32 b, s32 count) {
  ForEachValue(out, a, b, count, [](s32, f32 x, f32 y) { return x - y; });
}
GUEST_FUNCTION(0x82442E58, FloatArrayKernelB);

// guest 0x82442B08
void FloatArrayKernelBFlagged(u32 out, u32 a, u32 b, s32 count, u32 flags) {
  ForEachValue(out, a, b, count, [flags](s32 i, f32 x, f32 y) { return Flag(flags, i) ? x : x - y; });
}
GUEST_FUNCTION(0x82442B08, FloatArrayKernelBFlagged);

// guest 0x82443080
void FloatArrayKernelLerp(u32 out, u32 a, u32 b, s32 count, f32 w) {
  const f32 c = Load<f32>(kFullBlendWeightConstant) - w;
  ForEachValue(out, a, b, count, [w, c](s32, f32 x, f32 y) {
    const f32 other = y * c;
    return std::fmaf(x, w, other);
  });
}
GUEST_FUNCTION(0x82443080, FloatArrayKernelLerp);

// guest 0x824428E0
void FloatArrayKernelA(u32 out, u32 a, u32 b, s32 count, f32 w) {
  ForEachValue(out, a, b, count, [w](s32, f32 x, f32 y) { return std::fmaf(w, y, x); });
}
GUEST_FUNCTION(0x824428E0, FloatArrayKernelA);
