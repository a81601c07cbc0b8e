#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "kit/core/state_reset.h"
#include "port/game/core/maths/cpu_clones.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/particles/particle_emitters.h"
#include "port/game/render/particles/particle_system.h"

namespace {

// Below this variance (with a size scale of 1) every spawned particle has a
// size factor of 1, so the sizes are stored without the multiplication.
constexpr f32 kSizeVarianceThreshold = 1.0e-6f;

// Each fault is told once per address space.
std::atomic<bool> g_told_outside{false};
std::atomic<bool> g_told_clamped{false};
const tol::StateResetRegistrar kResetTold("ParticleLifetimeTableReports", [] {
  g_told_outside = false;
  g_told_clamped = false;
});

constexpr u32 kAge = 72;
constexpr u32 kFirstSize = 40;
constexpr u32 kSecondSize = 44;
constexpr u32 kSizeFactor = 52;
constexpr u32 kColourFactor = 56;
constexpr u32 kColour = 64;

// Host-side reads and writes of the big-endian fields: the run and the tables
// are translated once per call, so the loops keep their pointers in
// registers.
inline u32 Get32(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}
inline f32 GetF(const u8* p) { return std::bit_cast<f32>(Get32(p)); }
inline void Put32(u8* p, u32 v) {
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}
inline void PutF(u8* p, f32 v) { Put32(p, std::bit_cast<u32>(v)); }

// A table read in place. The data does not carry its entry count, so the
// index is kept inside the allocation that holds the table: an age past the
// table's end reads its last entry instead of whatever follows. The shift is
// read once per call; the tables are effect data the particles never overlap.
struct Table {
  const u8* entries = nullptr;
  u32 shift = 0;
  s32 last = 0;
  // The largest age whose index lies inside the table.
  s32 lastAge = 0;
  // The entries an age can reach, in host order, when the call made the
  // copy (a long run repays it).
  const u32* native = nullptr;

  // The entry at a byte offset known to lie inside.
  template <bool kNative>
  [[gnu::always_inline]] u32 At(u32 offset) const {
    if constexpr (kNative) return *reinterpret_cast<const u32*>(reinterpret_cast<const u8*>(native) + offset);
    return Get32(entries + offset);
  }

  template <bool kClamp>
  [[gnu::always_inline]] u32 Entry(s32 age, bool* clamped) const {
    const s32 raw = age >> shift;
    if constexpr (!kClamp) return Get32(entries + 4 * static_cast<u32>(raw));
    const s32 index = std::clamp(raw, 0, last);
    *clamped |= index != raw;
    return Get32(entries + 4 * static_cast<u32>(index));
  }
};

// Ages are 16 bits: past this every one indexes inside a table.
constexpr s32 kLargestAge = 32767;

// A table no allocation holds, or one with no entry inside it, is left out.
bool Bind(u32 address, Table* t) {
  if (address == 0) return false;
  HoldingAllocation block;
  if (!FindHoldingAllocation(address, &block) || !block.Holds(address, 8)) {
    if (!g_told_outside.exchange(true)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Particle lifetime table {:08X} lies outside any allocation; not read",
                   address);
    }
    return false;
  }
  t->entries = Translate<u8>(address + 4);
  t->shift = std::min<u32>(Load<u32>(address) & 63u, 31u);  // 32 to 63 act as 31: the sign fill
  t->last = static_cast<s32>(std::min<u64>((block.end() - address - 4) / 4 - 1, 0x7FFFFFFF));
  t->lastAge =
      (kLargestAge >> t->shift) <= t->last ? kLargestAge : static_cast<s32>(((s64{t->last} + 1) << t->shift) - 1);
  return true;
}

// v * factor truncated to a signed 64-bit integer, saturating, and its low
// byte: not a number gives the smallest value, as the hardware conversion
// does. Floats of 2^32 or more in magnitude are multiples of 256, so only the
// positive saturation leaves a byte other than 0. Selects, not branches.
// The 32-bit conversion gives the same low byte: it answers 0x80000000 for
// not a number and for every float of 2^31 or more in magnitude, whose
// 64-bit conversion ends in a zero byte too.
inline u8 FadedAlpha(u32 colour, f32 factor) {
  const f32 m = static_cast<f32>(colour >> 24) * factor;
  const u8 low = static_cast<u8>(_mm_cvttss_si32(_mm_set_ss(m)));
  return m >= 9.2233720368547758e18f ? u8{0xFF} : low;
}

struct Args {
  Table colour, first, second;
  f32 default_first, default_second;
  // The largest age every bound table holds.
  s32 lastAge = kLargestAge;
  // The shift every bound table has, when they share one.
  u32 shift = 0;
  // Every bound table has its host-order copy.
  bool native = false;
};

// The host-order copies of the three tables, kept between calls.
thread_local std::vector<u32> t_native[3];

// Copies the entries an age can reach when that costs less than swapping
// each particle's look-up; false when it does not pay.
bool MakeNative(Table* t, std::vector<u32>* copy, s32 count) {
  const u32 reach = static_cast<u32>(std::min(t->last, kLargestAge >> t->shift)) + 1;
  if (reach > static_cast<u32>(count)) return false;
  copy->resize(reach);
  for (u32 k = 0; k < reach; ++k) (*copy)[k] = Get32(t->entries + 4 * k);
  t->native = copy->data();
  return true;
}

const bool kHaveMoveSwap = HostHasAvx2MoveSwap();
std::atomic<bool> g_baseline_only{false};

// kOneShift: the tables share their shift, so an age inside all of them
// is turned into an entry offset once.
template <bool kFaded, bool kScaled, bool kColourTable, bool kFirstTable, bool kSecondTable, bool kOneShift>
struct Body {
  static constexpr bool kSizes = kFirstTable || kSecondTable;

  // An age inside the tables reads without the clamp, from the host-order
  // copies when they were made.
  template <bool kClamp, bool kNative>
  [[gnu::always_inline]] static u32 Look(const Table& t, s32 age, u32 offset, bool* clamped) {
    if constexpr (kClamp) {
      return t.Entry<true>(age, clamped);
    } else if constexpr (kOneShift) {
      return t.At<kNative>(offset);
    } else {
      return t.At<kNative>(4u * static_cast<u32>(age >> t.shift));
    }
  }

  template <bool kClamp, bool kNative = false, bool kWithColour = true>
  [[gnu::always_inline]] static void Store1(const Args& a, u8* p, s32 age, f32 size_factor, bool* clamped) {
    const u32 offset = kOneShift && !kClamp ? 4u * static_cast<u32>(age >> a.shift) : 0u;
    if constexpr (kColourTable && kWithColour) {
      u32 c = Look<kClamp, kNative>(a.colour, age, offset, clamped);
      if constexpr (kFaded) {
        c = (c & 0x00FFFFFFu) | (u32{FadedAlpha(c, GetF(p + kColourFactor))} << 24);
      }
      Put32(p + kColour, c);
    }
    if constexpr (kSizes) {
      f32 w = a.default_first;
      f32 h = a.default_second;
      if constexpr (kFirstTable) w = std::bit_cast<f32>(Look<kClamp, kNative>(a.first, age, offset, clamped));
      if constexpr (kSecondTable) h = std::bit_cast<f32>(Look<kClamp, kNative>(a.second, age, offset, clamped));
      if constexpr (kScaled) {
        w = w * size_factor;
        h = h * size_factor;
      }
      PutF(p + kFirstSize, w);
      PutF(p + kSecondSize, h);
    }
  }

  // Faded colours of four records at once, each lane FadedAlpha's steps:
  // the same single multiply, truncation and saturation.
  static constexpr bool kFadedColours = kFaded && kColourTable;
  template <bool kNative>
  [[gnu::always_inline]] static void FadeFour(const Args& a, u8* p, s32 a0, s32 a1, s32 a2, s32 a3) {
    bool unused = false;
    const auto entry = [&](s32 age) {
      const u32 offset = kOneShift ? 4u * static_cast<u32>(age >> a.shift) : 0u;
      return static_cast<int>(Look<false, kNative>(a.colour, age, offset, &unused));
    };
    const __m128i c = _mm_setr_epi32(entry(a0), entry(a1), entry(a2), entry(a3));
    const __m128 factor = _mm_setr_ps(GetF(p + kColourFactor), GetF(p + 80 + kColourFactor),
                                      GetF(p + 160 + kColourFactor), GetF(p + 240 + kColourFactor));
    const __m128 m = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(c, 24)), factor);
    const __m128i low = _mm_cvttps_epi32(m);
    const __m128i high = _mm_castps_si128(_mm_cmpge_ps(m, _mm_set1_ps(9.2233720368547758e18f)));
    const __m128i alpha = _mm_and_si128(_mm_or_si128(low, high), _mm_set1_epi32(0xFF));
    const __m128i faded = _mm_or_si128(_mm_and_si128(c, _mm_set1_epi32(0x00FFFFFF)), _mm_slli_epi32(alpha, 24));
    alignas(16) u32 out[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(out), faded);
    for (u32 k = 0; k < 4; ++k) Put32(p + 80 * k + kColour, out[k]);
  }

  [[gnu::always_inline]] static s32 AgeOf(const u8* p) {
    u16 v;
    std::memcpy(&v, p + kAge, 2);
    return static_cast<s16>(__builtin_bswap16(v));
  }
  [[gnu::always_inline]] static f32 FactorOf(const u8* p) {
    if constexpr (kScaled && kSizes) return GetF(p + kSizeFactor);
    return 1.0f;
  }

  static bool Run(const Args& a, u8* particles, s32 count) {
    if (kHaveMoveSwap && !g_baseline_only.load(std::memory_order_relaxed)) {
      return a.native ? RunSwapping<true>(a, particles, count) : RunSwapping<false>(a, particles, count);
    }
    return a.native ? RunWith<true>(a, particles, count) : RunWith<false>(a, particles, count);
  }

  // The same pass built for CPUs that load and store swapped words in one
  // instruction, shift by any register and fetch lines for writing: the
  // same operations, fewer instructions.
  template <bool kNative>
  [[gnu::target("avx2,bmi2,movbe,prfchw")]] static bool RunSwapping(const Args& args, u8* particles, s32 count) {
    return RunWith<kNative>(args, particles, count);
  }

  template <bool kNative>
  [[gnu::always_inline]] static bool RunWith(const Args& args, u8* particles, s32 count) {
    // A copy of its own, which the particle stores cannot alias: the table
    // pointers and shifts stay in registers.
    const Args a = args;
    bool clamped = false;
    s32 i = 0;
    if (count >= 4) {
      // Four records per pass, their ages and size factors loaded first; a
      // pass whose ages all index inside the tables skips the clamps.
      for (; i < count - 3; i += 4) {
        u8* const p = particles + 80u * static_cast<u32>(i);
        // The records lie beyond the nearer caches for long runs.
        __builtin_prefetch(p + 80 * 32, 1);
        __builtin_prefetch(p + 80 * 32 + 64, 1);
        __builtin_prefetch(p + 80 * 32 + 128, 1);
        __builtin_prefetch(p + 80 * 32 + 192, 1);
        __builtin_prefetch(p + 80 * 32 + 256, 1);
        const s32 a0 = AgeOf(p), a1 = AgeOf(p + 80), a2 = AgeOf(p + 160), a3 = AgeOf(p + 240);
        const f32 f0 = FactorOf(p), f1 = FactorOf(p + 80), f2 = FactorOf(p + 160), f3 = FactorOf(p + 240);
        const s32 low = std::min(std::min(a0, a1), std::min(a2, a3));
        const s32 high = std::max(std::max(a0, a1), std::max(a2, a3));
        if (low >= 0 && high <= a.lastAge) [[likely]] {
          if constexpr (kFadedColours) {
            FadeFour<kNative>(a, p, a0, a1, a2, a3);
          }
          Store1<false, kNative, !kFadedColours>(a, p, a0, f0, &clamped);
          Store1<false, kNative, !kFadedColours>(a, p + 80, a1, f1, &clamped);
          Store1<false, kNative, !kFadedColours>(a, p + 160, a2, f2, &clamped);
          Store1<false, kNative, !kFadedColours>(a, p + 240, a3, f3, &clamped);
        } else {
          Store1<true>(a, p, a0, f0, &clamped);
          Store1<true>(a, p + 80, a1, f1, &clamped);
          Store1<true>(a, p + 160, a2, f2, &clamped);
          Store1<true>(a, p + 240, a3, f3, &clamped);
        }
      }
    }
    for (; i < count; ++i) {
      u8* const p = particles + 80u * static_cast<u32>(i);
      Store1<true>(a, p, AgeOf(p), FactorOf(p), &clamped);
    }
    return clamped;
  }
};

using RunFn = bool (*)(const Args&, u8*, s32);

// [faded][scaled][shared shift][table set - 1], the set's bits: 4 colour,
// 2 first, 1 second. A set of one table always has one shift.
template <bool kFaded, bool kScaled, bool kOne>
constexpr RunFn kBySet[7] = {
    &Body<kFaded, kScaled, false, false, true, true>::Run, &Body<kFaded, kScaled, false, true, false, true>::Run,
    &Body<kFaded, kScaled, false, true, true, kOne>::Run,  &Body<kFaded, kScaled, true, false, false, true>::Run,
    &Body<kFaded, kScaled, true, false, true, kOne>::Run,  &Body<kFaded, kScaled, true, true, false, kOne>::Run,
    &Body<kFaded, kScaled, true, true, true, kOne>::Run,
};

template <bool kFaded, bool kScaled>
RunFn Pick(u32 set, bool one_shift) {
  return one_shift ? kBySet<kFaded, kScaled, true>[set - 1] : kBySet<kFaded, kScaled, false>[set - 1];
}

}  // namespace

void ParticleSystem::ApplyLifetimeTables(u32 particles, s32 count, u32 colour_table, u32 first_size_table,
                                         u32 second_size_table, f32 default_first_size, f32 default_second_size,
                                         f32 size_variance, f32 size_scale, f32 colour_factor) {
  Args a;
  a.default_first = default_first_size;
  a.default_second = default_second_size;
  const u32 set = (Bind(colour_table, &a.colour) ? 4u : 0u) | (Bind(first_size_table, &a.first) ? 2u : 0u) |
                  (Bind(second_size_table, &a.second) ? 1u : 0u);
  if (set == 0 || count <= 0) return;
  bool one_shift = true;
  bool first_bound = true;
  for (const auto& [bit, table] : {std::pair{4u, &a.colour}, std::pair{2u, &a.first}, std::pair{1u, &a.second}}) {
    if ((set & bit) == 0) continue;
    a.lastAge = std::min(a.lastAge, table->lastAge);
    if (first_bound) a.shift = table->shift;
    one_shift = one_shift && table->shift == a.shift;
    first_bound = false;
  }
  a.native = (set & 4u) == 0 || MakeNative(&a.colour, &t_native[0], count);
  a.native = a.native && ((set & 2u) == 0 || MakeNative(&a.first, &t_native[1], count));
  a.native = a.native && ((set & 1u) == 0 || MakeNative(&a.second, &t_native[2], count));
  const bool faded = !(colour_factor == 1.0f);
  const bool scaled = !(size_variance < kSizeVarianceThreshold && size_scale == 1.0f);
  const RunFn fn = faded ? (scaled ? Pick<true, true>(set, one_shift) : Pick<true, false>(set, one_shift))
                         : (scaled ? Pick<false, true>(set, one_shift) : Pick<false, false>(set, one_shift));
  if (fn(a, Translate<u8>(particles), count)) {
    if (!g_told_clamped.exchange(true)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Particle ages at {:08X} index past a lifetime table's end; clamped",
                   particles);
    }
  }
}

void ParticleSystem::UseBaselinePassForTesting(bool baseline) { g_baseline_only = baseline; }
