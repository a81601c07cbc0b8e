/*
 * Chooses the lights of the current render view that matter to one object, at most kLightSlots of
 * them, and encodes them into a LightSet. LightSet::Update drives it: if the matrices changed it
 * first refreshes the LightSpace snapshot and the main light, then it offers view entries to
 * InsertSelectedLight, lets BuildLightCodes split the chosen ones into runs by class, and fills
 * the slots run by run. The runs work only if the chosen lights stay in ascending class order,
 * which the selection preserves from the view. Positions and directions are stored both as given
 * and taken through the toSpace matrix. All of it lives in big-endian guest memory, reached by u32
 * addresses.
 */
#include "port/game/render/lighting/light_set.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kit/core/state_reset.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/lighting/falloff_desc.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/renderer/transform_cache.h"

namespace {

using Vec = std::array<f32, 4>;

// The sort classes of the lights the set encodes, in ascending order; a
// main light of the first class takes code 1 instead of its class.
constexpr u32 kFirstLightClass = 2;
// Classes 2 to 6 make five runs: runEnd[0] closes class 2 and runEnd[4] closes class 6.
constexpr u32 kLastLightClass = 6;
constexpr u32 kMainLightCode = 1;
// Words of a light's definition: its mode (two bits) and the parameter a
// class-4 light adds to the set's list.
constexpr u32 kDefinitionMode = 12;
constexpr u32 kDefinitionClassFourParameter = 40;

bool g_outside_runs_reported = false;
// Clears the once-only latch on a state reset, so the warning in Update can appear again
// afterwards.
const tol::StateResetRegistrar g_report_reset("light set report", [] { g_outside_runs_reported = false; });

// One translation per vector: the update moves a few hundred of them. A
// vector is read and written whole, its lanes swapped together.
[[gnu::always_inline]] inline Vec LoadVec4(u32 address) {
  Vec v;
#if defined(__SSE2__)
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tol::memory::TranslateRaw(address)));
  // Swaps the bytes inside each 16-bit half, then the two halves of each lane. For 1.0f the guest
  // bytes 3F 80 00 00 become 80 3F 00 00 and then 00 00 80 3F, the little-endian form.
  x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
  x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
  _mm_storeu_ps(v.data(), _mm_castsi128_ps(x));
#else
  u32 raw[4];
  std::memcpy(raw, tol::memory::TranslateRaw(address), 16);
  for (u32 i = 0; i < 4; ++i) v[i] = std::bit_cast<f32>(__builtin_bswap32(raw[i]));
#endif
  return v;
}
[[gnu::always_inline]] inline void StoreVec4(u32 address, const Vec& v) {
  u8* p = tol::memory::TranslateRaw(address);
#if defined(__SSE2__)
  // Built from the lanes as values, so lanes just set one at a time are not
  // read back through memory as one vector.
  __m128i x = _mm_castps_si128(_mm_setr_ps(v[0], v[1], v[2], v[3]));
  // The same two swaps undo themselves, so this is the load's reordering run again.
  x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
  x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
#else
  for (u32 i = 0; i < 4; ++i) {
    const u32 raw = __builtin_bswap32(std::bit_cast<u32>(v[i]));
    std::memcpy(p + 4 * i, &raw, 4);
  }
#endif
}
// Writes one lane and leaves the other three of the vector as they were.
void StoreLane(u32 address, u32 lane, f32 value) { Store<f32>(address + 4 * lane, value); }
// A vector its writer has just stored lane by lane (the light test's key):
// read the same way, each lane straight from its store.
[[gnu::always_inline]] inline Vec LoadLanes(u32 address) {
  const be<f32>* p = Translate<be<f32>>(address);
  return {p[0], p[1], p[2], p[3]};
}

inline f32 Dot4(const Vec& a, const Vec& b) {
  const f32 xx = a[0] * b[0];
  const f32 yy = a[1] * b[1];
  const f32 zz = a[2] * b[2];
  const f32 ww = a[3] * b[3];
  // The order of the additions is fixed. Float addition is not associative, so regrouping it could
  // change the last bit of keys, lengths and directions.
  return ((xx + yy) + zz) + ww;
}

// v times the reciprocal square root of v.v, refined once.
inline Vec Normalise4(const Vec& v) {
  // The fourth lane counts toward the length: (3, 0, 0, 4) is scaled by about 1/5, not 1/3.
  // Direction clears that lane first for this reason.
  const f32 r = RefinedReciprocalSqrt(Dot4(v, v));
  return {v[0] * r, v[1] * r, v[2] * r, v[3] * r};
}

// The rows of the light space's matrix into its space.
struct SpaceRows {
  Vec r[4];
  // The rows are read once, here. An object built before SnapshotTransforms would go on using the
  // old matrix.
  explicit SpaceRows(u32 space) {
    for (u32 k = 0; k < 4; ++k) r[k] = LoadVec4(space + offsetof(LightSpace, toSpace) + 16 * k);
  }
  // d.x*R0 + d.y*R1 + d.z*R2 (+ w*R3 for a position).
  Vec Take(const Vec& d, bool position, f32 w) const {
    Vec out;
    for (u32 j = 0; j < 4; ++j) {
      f32 sum = d[0] * r[0][j];
      sum = sum + d[1] * r[1][j];
      sum = sum + d[2] * r[2][j];
      if (position) sum = sum + w * r[3][j];
      out[j] = sum;
    }
    return out;
  }
  Vec Direction(const Vec& d) const {
    Vec t = Take(d, false, 0.0f);
    t[3] = 0.0f;
    return Normalise4(t);
  }
};

// Guest address of one 16-byte vector; array is a byte offset into the set, so slot 2 lies 32
// bytes into it. The slot has to be below kLightSlots.
u32 Slot(u32 set, u32 array, u32 slot) { return set + array + 16 * slot; }

}  // namespace

// Refreshes the space from the transform cache: the world matrix, the length of its first three
// rows, and the inverse world matrix as toSpace.
void LightingBlock::SnapshotTransforms(u32 space) {
  tol::memory::Copy(space + offsetof(LightSpace, world), kTransformCacheAddress + offsetof(TransformCache, world), 64);
  LightSpace& s = *Translate<LightSpace>(space);
  for (u32 r = 0; r < 3; ++r) {
    const Vec row = LoadVec4(space + offsetof(LightSpace, world) + 16 * r);
    const f32 q = Dot4(row, row);
    // A row (0, 3, 4, 0) gives q = 25 and a scale of 5. The comparison also turns a NaN into 0,
    // since NaN > 0 is false.
    s.scale[r] = q > 0.0f ? std::sqrt(q) : 0.0f;
  }
  // The cached inverse has to be brought up to date before it is copied, or toSpace could belong
  // to an earlier world matrix.
  TransformCache::Update(TransformCache::kInverseWorld);
  tol::memory::Copy(space + offsetof(LightSpace, toSpace),
                    kTransformCacheAddress + offsetof(TransformCache, inverseWorld), 64);
  // With the flags at 0, later calls of LightSet::Update skip this snapshot and go on with the
  // stored matrices and main light.
  MatrixChangeFlags() = 0;
}

namespace {

// This is no total order: of (1, 1, 1, 1) and (2, 2, 2, 0) neither is less than the other. Both
// uses below treat such a pair as a reason to keep what is already held.
bool LessInEveryLane(const Vec& a, const Vec& b) { return a[0] < b[0] && a[1] < b[1] && a[2] < b[2] && a[3] < b[3]; }

}  // namespace

// Appends while there is room; after that a new light has to beat the weakest held one. Slots
// below first_replaceable are never dropped, which is how Update pins the main light in slot 0 by
// passing 1.
void InsertSelectedLight(u32 light, u32 count, u32 keys, u32 lights, u32 first_replaceable, u32 key) {
  const u32 n = Load<u32>(count);
  const Vec k = LoadLanes(key);
  if (n < kLightSlots) {
    StoreVec4(keys + 16 * n, k);
    Store<u32>(lights + 4 * n, light);
    Store<u32>(count, n + 1);
    return;
  }
  // A first replaceable index past the arrays leaves nothing to drop.
  if (first_replaceable >= kLightSlots) {
    return;
  }
  u32 weakest = first_replaceable;
  Vec weakest_key = LoadVec4(keys + 16 * weakest);
  for (u32 i = first_replaceable + 1; i < kLightSlots; ++i) {
    const Vec held = LoadVec4(keys + 16 * i);
    // A held key takes over as weakest only if it is smaller in all four lanes, so among equal or
    // mixed keys the earlier slot stays the candidate.
    if (LessInEveryLane(held, weakest_key)) {
      weakest = i;
      weakest_key = held;
    }
  }
  // The newcomer must be greater in each lane; a tie in one lane turns it away.
  if (!LessInEveryLane(weakest_key, k)) {
    return;
  }
  // Closes the gap and puts the newcomer last, where writing it straight into the gap would break
  // the class order BuildLightCodes needs. If slot 1 is weakest, slot 2 moves to 1 and so on; if
  // the last slot is weakest, nothing moves. The count stays at kLightSlots.
  for (u32 i = weakest; i + 1 < kLightSlots; ++i) {
    StoreVec4(keys + 16 * i, LoadVec4(keys + 16 * (i + 1)));
    Store<u32>(lights + 4 * i, Load<u32>(lights + 4 * (i + 1)));
  }
  StoreVec4(keys + 16 * (kLightSlots - 1), k);
  Store<u32>(lights + 4 * (kLightSlots - 1), light);
}

// Splits the chosen lights into runs by class and packs a 4-bit code per slot. Classes 2, 2, 3, 6
// give run ends 2, 3, 3, 3, 4, and with a main light the codes are 0x6321.
void LightingBlock::BuildLightCodes(u32 set, u32 lights) {
  LightSet& s = *Translate<LightSet>(set);
  const u32 n = std::min<u32>(s.count, kLightSlots);
  const auto kind_of = [&](u32 i) {
    return Load<u32>(Load<u32>(lights + 4 * i) + offsetof(RenderViewEntry, sortClass));
  };
  // The definition's mode value, two bits of it.
  const auto mode_of = [&](u32 i) {
    return Load<u32>(Load<u32>(Load<u32>(lights + 4 * i) + offsetof(RenderViewEntry, record)) + kDefinitionMode) & 3;
  };
  // Gathered on the host and stored once: nothing reads them meanwhile.
  u32 codes = s.codes;
  // The packed words start from what the set holds and bits are only OR-ed in, so the caller has
  // to clear them first, as Update does.
  u32 modes = s.modes;
  u32 kind_four = s.kindFourFlags;
  u8 other = s.otherKind;
  const bool main_light = s.mainLightFlag != 0;
  u32 i = 0;
  for (u32 kind = kFirstLightClass; kind <= kLastLightClass; ++kind) {
    // i carries on from one class to the next and never goes back. For classes 3, 2 the second
    // light is not reached by its own class, so all later run ends stay at 1 and the light falls
    // outside the runs.
    for (; i < n && kind_of(i) == kind; ++i) {
      const u32 code = kind == kFirstLightClass && i == 0 && main_light ? kMainLightCode : kind;
      codes |= code << (4 * i);
      if (kind >= 3 && kind <= 5) {
        // Two bits per slot: mode 2 in slot 3 adds 2 << 6 = 0x80.
        modes |= mode_of(i) << (2 * i);
      }
      if (kind == 4) {
        kind_four |= 1;
      }
      if (kind != kFirstLightClass) {
        other = 1;
      }
    }
    // Written for an empty class too, where it repeats the previous end and makes that run's fill
    // loop do nothing.
    s.runEnd[kind - kFirstLightClass] = i;
  }
  s.codes = codes;
  s.modes = static_cast<u16>(modes);
  s.kindFourFlags = static_cast<u16>(kind_four);
  s.otherKind = other;
}

// Completes the class-4 light appended last. The projection index is the count minus one, a number
// among class-4 lights and not the slot, so FillTypeFourSlot has to run first to raise the count.
void LightSet::FillTypeFourExtra(u32 record, u32 set, u32, u32) {
  const LightSet& s = *Translate<LightSet>(set);
  const u32 n = s.typeFourCount;
  if (n == 0 || n > kLightSlots) {
    return;
  }
  const RenderViewEntry& e = *Translate<RenderViewEntry>(record);
  const u32 node = e.nodeMatrix;
  BuildProjectedView(e.record, node + 48, node + 32, node + 16, 0,
                     set + offsetof(LightSet, projection) + sizeof(s.projection[0]) * (n - 1));
}

namespace {

// What the cone fillers write into a slot, kept on the host so that the
// update goes on from it without reading the slot back.
struct ConeSlot {
  Vec position, direction, colour, cone;
};

// The cone's cosine as the step takes it (in double, rounded to float).
f32 ConeCosine(f32 angle) { return static_cast<f32>(std::cos(static_cast<f64>(angle))); }

// Gathers one light's slot vectors without writing to the set. The matrix row at byte 48 is used
// as the position and the row at 32 as the direction.
ConeSlot ComputeConeSlot(u32 record) {
  const RenderViewEntry& r = *Translate<RenderViewEntry>(record);
  const u32 parameters = r.record;
  const u32 data = r.nodeMatrix;
  ConeSlot out;
  out.position = LoadVec4(data + 48);
  out.direction = Normalise4(LoadVec4(data + 32));
  out.colour = LoadVec4(record + offsetof(RenderViewEntry, colour));
  out.colour[3] = 0.0f;
  f32 lo = Load<f32>(parameters + 4);
  f32 hi = Load<f32>(parameters + 8);
  // The two angles may be stored in either order; from here on lo is the smaller.
  if (lo > hi) std::swap(lo, hi);
  if (lo == hi) {
    // Equal angles would give equal cosines and no range between them, so the lower one is moved
    // down by kConeEqualStep, though not below kConeFloor.
    const f32 lowered = lo - Load<f32>(kConeEqualStep);
    const f32 floor = Load<f32>(kConeFloor);
    lo = lowered > floor ? lowered : floor;
  }
  // std::cos takes radians, so this factor has to bring the stored angles into them.
  const f32 scale = Load<f32>(kConeAngleScale);
  const f32 a = scale * lo;
  const f32 b = scale * hi;
  out.cone = {ConeCosine(a), ConeCosine(b), f32{r.derived[1]}, 0.0f};
  return out;
}

// Writes the four vectors as given. The spacePosition and spaceDirection of the slot are left to
// the caller.
void StoreConeSlot(u32 set, u32 slot, const ConeSlot& c) {
  StoreVec4(Slot(set, offsetof(LightSet, position), slot), c.position);
  StoreVec4(Slot(set, offsetof(LightSet, direction), slot), c.direction);
  StoreVec4(Slot(set, offsetof(LightSet, colour), slot), c.colour);
  StoreVec4(Slot(set, offsetof(LightSet, cone), slot), c.cone);
}

void AppendTypeFourParameter(u32 record, u32 set) {
  LightSet& s = *Translate<LightSet>(set);
  // The list holds one word per slot; the update clears its count first.
  const u32 n = s.typeFourCount;
  if (n < kLightSlots) {
    s.typeFourParameters[n] = Load<u32>(Translate<RenderViewEntry>(record)->record + kDefinitionClassFourParameter);
    s.typeFourCount = n + 1;
  }
}

}  // namespace

void LightSet::FillPointSlot(u32 record, u32 set, u32 slot) { StoreConeSlot(set, slot, ComputeConeSlot(record)); }
GUEST_FUNCTION(0x82144CE8, LightSet::FillPointSlot);

void LightSet::FillTypeFourSlot(u32 record, u32 set, u32 slot) {
  StoreConeSlot(set, slot, ComputeConeSlot(record));
  AppendTypeFourParameter(record, set);
}
GUEST_FUNCTION(0x82144E60, LightSet::FillTypeFourSlot);

// Rebuilds the set for the current view. space supplies the matrices, and test_argument goes
// unchanged to the falloff evaluation of each light.
void LightSet::Update(u32 space, u32 set, u32 test_argument) {
  LightSet& s = *Translate<LightSet>(set);
  const u32 view = CurrentRenderView();
  const SpaceRows* rows = nullptr;
  if (MatrixChangeFlags() != 0) {
    LightingBlock::SnapshotTransforms(space);
    // A non-zero pinnedFirst makes the view's entry 0 the main light; otherwise, or without a
    // view, the default vectors are taken.
    const u8 flag = view != 0 ? Translate<RenderView>(view)->pinnedFirst : u8{0};
    const RenderViewEntry* first = view != 0 ? &Translate<RenderView>(view)->entries[0] : nullptr;
    const u32 a = flag != 0 ? first->record + 16 : kDefaultMainLightA;
    const u32 b = flag != 0 ? first->nodeMatrix + 32 : kDefaultMainLightB;
    tol::memory::Copy(set + offsetof(LightSet, mainA), a, 16);
    // Written only when the matrices changed, so a call with the flags at 0 selects with the flag
    // stored earlier.
    s.mainLightFlag = flag;
    tol::memory::Copy(set + offsetof(LightSet, mainB), b, 16);
    const SpaceRows r(space);
    StoreVec4(set + offsetof(LightSet, spaceMainB), r.Direction(LoadVec4(set + offsetof(LightSet, mainB))));
  }
  // Has to follow the snapshot above, so that all slots are taken through the current matrix.
  const SpaceRows space_rows(space);
  rows = &space_rows;
  s.kindFourFlags = 0;
  s.codes = 0;
  s.modes = 0;
  // The count must be 0 before selection, since InsertSelectedLight appends at it through its
  // guest address.
  s.count = 0;
  s.typeFourCount = 0;
  s.otherKind = 0;
  if (view == 0) {
    // Without a view the set ends here with no lights; old slot vectors stay in place but the
    // count of 0 covers none of them.
    return;
  }

  // Keys, records, the key being offered and the test's scratch vector.
  GuestStackFrame frame(16 * kLightSlots + 4 * kLightSlots + 16 + 16 + 16);
  // Rounds up to a 16-byte border, for example 0x1008 to 0x1010. The last 16 bytes of the frame
  // size are the slack for this.
  const u32 keys = (frame.address() + 15) & ~15u;
  const u32 records = keys + 16 * kLightSlots;
  const u32 key = records + 4 * kLightSlots;
  const u32 scratch = key + 16;
  const RenderView& v = *Translate<RenderView>(view);
  const u32 lights = std::min<u32>(v.entryCount, RenderView::kMaxEntries);
  const f32 threshold = Load<f32>(kLightTestThreshold + 8);
  const bool main_light = s.mainLightFlag != 0;
  for (u32 k = 0; k < lights; ++k) {
    const u32 record = view + offsetof(RenderView, entries) + k * sizeof(RenderViewEntry);
    FalloffDesc::EvaluateScalar(key, Translate<RenderViewEntry>(record)->record, test_argument, scratch, record);
    const Vec test = LoadLanes(key);
    // All four lanes must lie strictly above the threshold; a lane equal to it, or a NaN, fails
    // the light.
    const bool passes = test[0] > threshold && test[1] > threshold && test[2] > threshold && test[3] > threshold;
    // The main light is taken whatever its key says. It is offered first, so it lands in slot 0,
    // where the first replaceable index of 1 protects it.
    if ((main_light && k == 0) || passes) {
      InsertSelectedLight(record, set + offsetof(LightSet, count), keys, records, main_light ? 1u : 0u, key);
    }
  }
  const u32 count = s.count;
  if (count == 0) {
    return;
  }
  LightingBlock::BuildLightCodes(set, records);
  // With three lights chosen and runEnd[4] at 2, the last one has no run: count stays 3, its slot
  // is not filled below, and the first such case is logged.
  if (s.runEnd[4] < count && !g_outside_runs_reported) {
    g_outside_runs_reported = true;
    TOL_LOG_WARN(RenderLog(), "Light set {:08X}: {} of {} selected lights lie outside the type runs; left unfilled",
                 set, count - s.runEnd[4], count);
  }

  const auto record_at = [&](u32 i) { return Load<u32>(records + 4 * i); };
  const auto entry = [&](u32 i) -> const RenderViewEntry& { return *Translate<RenderViewEntry>(record_at(i)); };
  const u32 pos = offsetof(LightSet, position), space_pos = offsetof(LightSet, spacePosition);
  const u32 dir = offsetof(LightSet, direction), space_dir = offsetof(LightSet, spaceDirection);
  const u32 colour = offsetof(LightSet, colour), cone = offsetof(LightSet, cone);
  const auto take_position = [&](u32 i) {
    const Vec p = LoadVec4(Slot(set, pos, i));
    StoreVec4(Slot(set, space_pos, i), rows->Take(p, true, p[3]));
  };
  const auto take_direction = [&](u32 i) {
    StoreVec4(Slot(set, space_dir, i), rows->Direction(LoadVec4(Slot(set, dir, i))));
  };
  // Each slot's vectors are formed on the host and stored once; the values
  // and their order of evaluation are the steps' own.
  const Vec space_scale = LoadVec4(space + offsetof(LightSpace, scale));
  // One index runs through all five loops, each going on where the run before it ended.
  u32 i = 0;
  for (; i < s.runEnd[0]; ++i) {
    const Vec d = Normalise4(LoadVec4(entry(i).nodeMatrix + 32));
    StoreVec4(Slot(set, dir, i), d);
    StoreVec4(Slot(set, space_dir, i), rows->Direction(d));
    Vec c = LoadVec4(record_at(i) + offsetof(RenderViewEntry, colour));
    // The colour's fourth lane tells the kinds apart: 0 for class 2, 1 for class 3, -1 for class
    // 4, 2 for class 5 and 3 for class 6.
    c[3] = 0.0f;
    StoreVec4(Slot(set, colour, i), c);
    // A class-2 light has a direction and no position, so just the w lanes are set to 0; x, y and
    // z of both positions keep their old values.
    StoreLane(Slot(set, pos, i), 3, 0.0f);
    StoreLane(Slot(set, space_pos, i), 3, 0.0f);
  }
  for (; i < s.runEnd[1]; ++i) {
    ConeSlot c = ComputeConeSlot(record_at(i));
    Vec p = rows->Take(c.position, true, c.position[3]);
    // The fourth lane of the transformed position carries derived[2]. It is put in after Take,
    // which needed the original w.
    p[3] = entry(i).derived[2];
    c.colour[3] = 1.0f;
    StoreConeSlot(set, i, c);
    StoreVec4(Slot(set, space_pos, i), p);
    StoreVec4(Slot(set, space_dir, i), rows->Direction(c.direction));
  }
  for (; i < s.runEnd[2]; ++i) {
    FillTypeFourSlot(record_at(i), set, i);
    // Runs after the slot is filled because it finds its projection through the raised count; the
    // last two arguments are not used by it.
    FillTypeFourExtra(record_at(i), set, i, 16 * i + 784);
    // Read back: the completion may have written the slot.
    take_position(i);
    take_direction(i);
    // Replaces the 0 that ComputeConeSlot put into this lane, so it has to come after
    // FillTypeFourSlot.
    StoreLane(Slot(set, colour, i), 3, -1.0f);
  }
  for (; i < s.runEnd[3]; ++i) {
    const RenderViewEntry& e = entry(i);
    Vec p = LoadVec4(e.nodeMatrix + 48);
    Vec c = LoadVec4(record_at(i) + offsetof(RenderViewEntry, colour));
    c[3] = 2.0f;
    // Taken before p[3] is replaced, since the original w scales the matrix's fourth row; with
    // derived[2] in its place the translation would be scaled by that value.
    Vec t = rows->Take(p, true, p[3]);
    t[3] = e.derived[2];
    p[3] = e.derived[2];
    StoreVec4(Slot(set, pos, i), p);
    StoreVec4(Slot(set, colour, i), c);
    // These lights have no cone, so its vector holds the three world row lengths and derived[1].
    StoreVec4(Slot(set, cone, i), {space_scale[0], space_scale[1], space_scale[2], e.derived[1]});
    StoreVec4(Slot(set, space_pos, i), t);
  }
  for (; i < s.runEnd[4]; ++i) {
    const RenderViewEntry& e = entry(i);
    Vec p = LoadVec4(e.nodeMatrix + 48);
    p[3] = e.derived[2];
    Vec c = LoadVec4(record_at(i) + offsetof(RenderViewEntry, colour));
    c[3] = 3.0f;
    // Here p[3] already holds derived[2], so a w of 1 is passed explicitly and the translation
    // counts in full, whatever the matrix row's own w was.
    Vec t = rows->Take(p, true, 1.0f);
    t[3] = p[3];
    StoreVec4(Slot(set, pos, i), p);
    StoreVec4(Slot(set, colour, i), c);
    StoreVec4(Slot(set, cone, i), {space_scale[0], space_scale[1], space_scale[2], e.derived[1]});
    StoreVec4(Slot(set, space_pos, i), t);
  }
}
GUEST_FUNCTION(0x824C5AA8, LightSet::Update);
