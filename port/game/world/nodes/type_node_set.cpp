#include "port/game/world/nodes/type_node_set.h"

#include <bit>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kit/core/function_table.h"
#include "platform/crt/crt_random.h"
#include "port/game/core/classes/fatal_error.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/world/nodes/node_memory.h"
#include "port/game/world/nodes/turn_tables.h"
#include "port/game/world/nodes/type_node_classes.h"

namespace {

constexpr u32 kQueryGrowth = 16;
constexpr u32 kKindGrowth = 16;

s32 Wrap(u32 value) { return static_cast<s32>(value); }

u32 FieldAddress(u32 set, u32 offset) { return set + offset; }

u32 NodeAt(const TypeNodeSet& s, u32 kind, s32 index) {
  return Load<u32>(s.kindNodes[kind] + static_cast<u32>(index) * 4);
}

// The seeker's square around its position, reach on each side.
struct SeekerBox {
  f32 minX, maxX, minY, maxY;
};

// Candidates box-tested ahead of the calls, at most one bit each in a word.
constexpr s32 kBoxBatch = 64;
using BoxLanes = f32 __attribute__((vector_size(16)));
using BoxMask = s32 __attribute__((vector_size(16)));

[[gnu::always_inline]] inline bool Outside(const SeekerBox& box, f32 cx, f32 cy, f32 cr) {
  // All four sides are compared and joined without branches: one
  // well-predicted test instead of four that are not.
  return (box.maxX < cx - cr) | (box.minX > cx + cr) | (box.maxY < cy - cr) | (box.minY > cy + cr);
}

// Four candidates side by side, with the same compares per lane (a NaN side
// compares false in a lane as alone).
[[gnu::always_inline]] inline u64 FourHits(const be<u32>* nodes, const SeekerBox& box) {
  const TypeNodeRoot& c0 = NodeRoot(nodes[0]);
  const TypeNodeRoot& c1 = NodeRoot(nodes[1]);
  const TypeNodeRoot& c2 = NodeRoot(nodes[2]);
  const TypeNodeRoot& c3 = NodeRoot(nodes[3]);
  const BoxLanes x = {c0.posX, c1.posX, c2.posX, c3.posX};
  const BoxLanes y = {c0.posY, c1.posY, c2.posY, c3.posY};
  const BoxLanes r = {c0.radius, c1.radius, c2.radius, c3.radius};
  const BoxMask outside = (box.maxX < x - r) | (box.minX > x + r) | (box.maxY < y - r) | (box.minY > y + r);
  const BoxMask inside = ~outside & BoxMask{1, 2, 4, 8};
  return static_cast<u64>(static_cast<u32>(inside[0] | inside[1] | inside[2] | inside[3]));
}

[[gnu::always_inline]] inline u64 OneHit(const be<u32>* nodes, const SeekerBox& box) {
  const TypeNodeRoot& c = NodeRoot(nodes[0]);
  return Outside(box, c.posX, c.posY, c.radius) ? 0u : 1u;
}

// Bit k set when the square around candidate k's circle meets the seeker's
// box, for up to kBoxBatch candidates.
u64 BoxHits(const be<u32>* nodes, s32 count, const SeekerBox& box) {
  u64 hits = 0;
  s32 k = 0;
  for (; k + 4 <= count; k += 4) {
    hits |= FourHits(nodes + k, box) << k;
  }
  for (; k < count; ++k) {
    hits |= OneHit(nodes + k, box) << k;
  }
  return hits;
}

#if defined(__x86_64__)
// Eight candidates a step: their addresses swapped in one register, and
// their fields fetched by gathers.
constexpr u32 kPositionOffset = offsetof(TypeNodeRoot, posX);
static_assert(offsetof(TypeNodeRoot, posY) == kPositionOffset + 4);

[[gnu::target("avx2")]] u64 BoxHitsGathered(const be<u32>* nodes, s32 count, const SeekerBox& box) {
  const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                                        11, 10, 9, 8, 15, 14, 13, 12);
  const __m256i sign = _mm256_set1_epi32(static_cast<s32>(0x80000000u));
  // Signed, the high range starts at its start less 2^31.
  const __m256i high = _mm256_set1_epi32(static_cast<s32>(tol::layout::kHighRangeStart - 0x80000000u) - 1);
  // A signed index reaches the whole low part of the space from its middle.
  const u8* middle = tol::memory::Base() + 0x80000000u;
  const __m256 min_x = _mm256_set1_ps(box.minX);
  const __m256 max_x = _mm256_set1_ps(box.maxX);
  const __m256 min_y = _mm256_set1_ps(box.minY);
  const __m256 max_y = _mm256_set1_ps(box.maxY);
  u64 hits = 0;
  s32 k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(nodes + k));
    const __m256i index = _mm256_xor_si256(_mm256_shuffle_epi8(raw, swap), sign);
    if (!_mm256_testz_si256(_mm256_cmpgt_epi32(index, high), _mm256_cmpgt_epi32(index, high))) [[unlikely]] {
      // Something in the high range, which lies a little further up.
      hits |= (FourHits(nodes + k, box) | FourHits(nodes + k + 4, box) << 4) << k;
      continue;
    }
    // Each node's position pair in one 8-byte gather, its radius in another.
    const __m256i xy_low = _mm256_i32gather_epi64(reinterpret_cast<const long long*>(middle + kPositionOffset),
                                                  _mm256_castsi256_si128(index), 1);
    const __m256i xy_high = _mm256_i32gather_epi64(reinterpret_cast<const long long*>(middle + kPositionOffset),
                                                   _mm256_extracti128_si256(index, 1), 1);
    const __m256i rs =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(middle + offsetof(TypeNodeRoot, radius)), index, 1);
    const __m256 xy0 = _mm256_castsi256_ps(_mm256_shuffle_epi8(xy_low, swap));
    const __m256 xy1 = _mm256_castsi256_ps(_mm256_shuffle_epi8(xy_high, swap));
    // Even words are x, odd ones y, each half in the order 0 1 4 5 | 2 3 6 7
    // until the quarters are put back in order.
    const __m256 x = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(xy0, xy1, 0x88)), 0xD8));
    const __m256 y = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(xy0, xy1, 0xDD)), 0xD8));
    const __m256 r = _mm256_castsi256_ps(_mm256_shuffle_epi8(rs, swap));
    // The ordered quiet compares: false for a NaN, as the scalar ones.
    const __m256 outside = _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(max_x, _mm256_sub_ps(x, r), _CMP_LT_OQ),
                                                     _mm256_cmp_ps(min_x, _mm256_add_ps(x, r), _CMP_GT_OQ)),
                                        _mm256_or_ps(_mm256_cmp_ps(max_y, _mm256_sub_ps(y, r), _CMP_LT_OQ),
                                                     _mm256_cmp_ps(min_y, _mm256_add_ps(y, r), _CMP_GT_OQ)));
    hits |= static_cast<u64>(static_cast<u32>(_mm256_movemask_ps(outside)) ^ 0xFFu) << k;
  }
  for (; k < count; ++k) {
    hits |= OneHit(nodes + k, box) << k;
  }
  return hits;
}

bool HasGathers() {
  __builtin_cpu_init();  // static set-up may run before the library has asked
  return __builtin_cpu_supports("avx2") != 0;
}
const bool g_gathers = HasGathers();
#endif

bool g_no_gathers = false;  // set only by tests

u64 BatchHits(const be<u32>* nodes, s32 count, const SeekerBox& box) {
#if defined(__x86_64__)
  if (g_gathers && !g_no_gathers) {
    return BoxHitsGathered(nodes, count, box);
  }
#endif
  return BoxHits(nodes, count, box);
}

// Whether an acceptance call to `target` reaches the roaming nodes' own
// test. That test only reads, so the box tests made before it still stand.
bool ReachesOwnAcceptanceTest(u32 target) {
  return tol::runtime::LookupFunction(target) == GuestEntry<&TypeNodeVariant::AcceptsSeeker>;
}

}  // namespace

void NodeEventSink::Notify(u32 sink, u32 code, u32 node) {
  if (sink == 0) {
    return;
  }
  GuestVirtualCall<void>(sink, node_slot::Offset(kNotifySlot), code, node);
}

// --- Construction and teardown

u32 TypeNodeSet::Construct(u32 set, u32 header, u32 event_sink, u8 load_flag) {
  HexGrid::Construct(set, header);
  TypeNodeSet& s = NodeSet(set);
  PairBlock::Construct(FieldAddress(set, offsetof(TypeNodeSet, pairBlock)));
  RouteField::Construct(FieldAddress(set, offsetof(TypeNodeSet, routeField)));
  RouteSolver::Construct(FieldAddress(set, offsetof(TypeNodeSet, routeSearch)));
  RouteField::Construct(FieldAddress(set, offsetof(TypeNodeSet, workField)));
  s.meterTouched = 0;
  for (u8& byte : s.spareBytes) {
    byte = 0;
  }
  RouteField::Construct(FieldAddress(set, offsetof(TypeNodeSet, altRouteField)));
  s.cellFlags = 0;
  s.routeListA = 0;
  s.routeListB = 0;
  s.routeListACount = 0;
  s.routeListBCount = 0;
  s.timeUpSuppressed = 0;
  s.queryResults = 0;
  s.queryCapacity = 0;
  s.routeBusy = 0;
  s.routeRequested = 0;
  s.flipFacing = 0;
  s.loadFlag = load_flag;
  s.hasGauge = 0;
  s.finished = 0;
  s.retiredSum = FamilyZero;
  s.heldNodes = 0;
  s.heldCount = 0;
  for (u32 k = 0; k < kNodeKindCount; ++k) {
    s.kindNodes[k] = 0;
    s.kindCount[k] = 0;
    s.kindCapacity[k] = 0;
  }
  s.removalTimer = NodeDefaultReach();
  s.nodeTotal = 0;
  s.runState = 0;
  s.elapsed = FamilyZero;
  s.meter = FamilyZero;
  s.eventSink = event_sink;
  s.finishClock = FamilyZero;
  s.spareByte462 = 0;
  s.altRouteBusy = 0;
  s.altRouteCell = -1;
  s.altRouteValid = 0;
  BuildTurnTables();
  ClearLayerLists(set);
  return set;
}

bool TypeNodeSet::AllocateCells(u32 set) {
  const s32 n = NodeSet(set).grid.cellCount;
  if (!RouteField::Allocate(FieldAddress(set, offsetof(TypeNodeSet, routeField)), set, 0) ||
      !RouteSolver::AllocateQueue(FieldAddress(set, offsetof(TypeNodeSet, routeSearch)), n) ||
      !RouteField::Allocate(FieldAddress(set, offsetof(TypeNodeSet, workField)), set, 0) ||
      !RouteField::Allocate(FieldAddress(set, offsetof(TypeNodeSet, altRouteField)), set, 0) || !AllocateBuckets(set)) {
    return false;
  }
  // One flag byte per cell, filled by the world loader.
  NodeSet(set).cellFlags = AllocateNodeMemory(static_cast<u32>(n));
  return NodeSet(set).cellFlags != 0;
}

void TypeNodeSet::Destruct(u32 set) {
  // Nodes go first: their OnDetached may still look at the set's arrays.
  ReleaseChildren(set);
  TypeNodeSet& s = NodeSet(set);
  if (s.cellFlags != 0) {
    FreeNodeMemory(s.cellFlags);
    s.cellFlags = 0;
  }
  if (s.routeListA != 0) {
    FreeNodeMemory(s.routeListA);  // list B lies in the same block
    s.routeListA = 0;
    s.routeListACount = 0;
    s.routeListB = 0;
    s.routeListBCount = 0;
  }
  FreeLayers(set);
  RouteField::Free(FieldAddress(set, offsetof(TypeNodeSet, altRouteField)));
  RouteField::Free(FieldAddress(set, offsetof(TypeNodeSet, workField)));
  RouteSolver::FreeQueue(FieldAddress(set, offsetof(TypeNodeSet, routeSearch)));
  RouteField::Free(FieldAddress(set, offsetof(TypeNodeSet, routeField)));
  HexGrid::Destruct(set);
}

u32 TypeNodeSet::DeletingDestructor(u32 set, u32 flags) {
  Destruct(set);
  if ((flags & 1) != 0) {
    FreeNodeMemory(set);
  }
  return set;
}

bool TypeNodeSet::AllocateBuckets(u32 set) {
  FreeLayers(set);
  TypeNodeSet& s = NodeSet(set);
  const u32 cells = static_cast<u32>(s32{s.grid.cellCount});
  const u32 bytes = NodeArrayBytes(cells, 4 * kLayerCount);
  u32 heads = AllocateNodeMemory(bytes);
  u32 occupied = AllocateNodeMemory(bytes);
  // A set keeps both blocks or neither: the layer code reads both.
  if (heads == 0 || occupied == 0) {
    if (heads != 0) {
      FreeNodeMemory(heads);
    }
    if (occupied != 0) {
      FreeNodeMemory(occupied);
    }
    return false;
  }
  for (u32 layer = 0; layer < kLayerCount; ++layer) {
    s.gridCells[layer] = heads + layer * cells * 4;
    s.gridOccupied[layer] = occupied + layer * cells * 4;
  }
  tol::memory::Fill(heads, 0, bytes);
  return true;
}

void TypeNodeSet::FreeLayers(u32 set) {
  TypeNodeSet& s = NodeSet(set);
  if (s.gridCells[0] != 0) {
    FreeNodeMemory(s.gridCells[0]);  // all four layers' heads
  }
  if (s.gridOccupied[0] != 0) {
    FreeNodeMemory(s.gridOccupied[0]);
  }
  ClearLayerLists(set);
}

void TypeNodeSet::ClearLayerLists(u32 set) {
  TypeNodeSet& s = NodeSet(set);
  for (u32 layer = 0; layer < kLayerCount; ++layer) {
    s.gridCells[layer] = 0;
    s.gridOccupied[layer] = 0;
    s.gridOccupiedCount[layer] = 0;
  }
}

// --- Membership

bool TypeNodeSet::AttachNode(u32 set, u32 node) {
  TypeNodeRoot& n = NodeRoot(node);
  if (n.owner == set) {
    return true;
  }
  const u32 kind = n.kind;
  // A node not given a kind (8) or a damaged one would index past the eight
  // arrays; it stays where it is.
  if (!GuestCheck(kind < kNodeKindCount)) {
    return false;
  }
  if (n.owner != 0) {
    DetachNode(n.owner, node);
  }
  TypeNodeSet& s = NodeSet(set);
  if (s.kindCount[kind] >= s.kindCapacity[kind] &&
      !GrowKind(set, kind, Wrap(static_cast<u32>(s32{s.kindCapacity[kind]}) + kKindGrowth))) {
    return false;
  }
  RefCountedObject::AddRef(node);
  const s32 index = s.kindCount[kind];
  n.owner = set;
  n.ownerIndex = index;
  Store<u32>(s.kindNodes[kind] + static_cast<u32>(index) * 4, node);
  s.kindCount[kind] = index + 1;
  s.nodeTotal = s.nodeTotal + 1;
  return true;
}

void TypeNodeSet::DetachNode(u32 set, u32 node) {
  s32 index = IndexOfNode(set, node);
  if (index >= 0) {
    DetachChild(set, NodeRoot(node).kind, index);
  }
}

s32 TypeNodeSet::IndexOfNode(u32 set, u32 node) {
  if (node == 0 || NodeRoot(node).owner != set) {
    return -1;
  }
  return NodeRoot(node).ownerIndex;
}

bool TypeNodeSet::GrowKind(u32 set, u32 kind, s32 capacity) {
  if (!GuestCheck(kind < kNodeKindCount)) {
    return false;
  }
  TypeNodeSet& s = NodeSet(set);
  if (s.kindCapacity[kind] >= capacity) {
    return true;
  }
  u32 array = AllocateNodeMemory(NodeArrayBytes(static_cast<u32>(capacity), 4));
  if (array == 0) {
    return false;
  }
  const u32 old = s.kindNodes[kind];
  if (old != 0) {
    tol::memory::Copy(array, old, static_cast<u32>(s32{s.kindCount[kind]}) * 4);
    FreeNodeMemory(old);
  }
  s.kindNodes[kind] = array;
  s.kindCapacity[kind] = capacity;
  return true;
}

void TypeNodeSet::DetachChild(u32 set, u32 kind, s32 index) {
  TypeNodeSet& s = NodeSet(set);
  if (kind >= kNodeKindCount || index < 0 || index >= s.kindCount[kind]) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Node set {:08X}: there is no node {} of kind {} to take out", set, index, kind);
    return;
  }
  const u32 node = NodeAt(s, kind, index);
  NodeRoot(node).owner = 0;
  const s32 last = s.kindCount[kind] - 1;
  s.kindCount[kind] = last;
  const u32 moved = NodeAt(s, kind, last);
  s.nodeTotal = s.nodeTotal - 1;
  Store<u32>(s.kindNodes[kind] + static_cast<u32>(index) * 4, moved);
  NodeRoot(moved).ownerIndex = index;
  NodeRoot(node).ownerIndex = -1;
  GuestVirtualCall<void>(node, node_slot::Offset(node_slot::kOnDetached));
  RefCountedObject::Release(node);
}

void TypeNodeSet::ReleaseChildren(u32 set) {
  TypeNodeSet& s = NodeSet(set);
  if (s.heldNodes != 0) {
    // An array of counted handles with its element count in front, as the
    // game's array delete destroys it: last handle first.
    const u32 handles = s.heldNodes;
    for (u32 i = Load<u32>(handles - 4); i > 0; --i) {
      RefCountedObject::ReleaseSlot(handles + (i - 1) * 4);
    }
    FreeMemoryArray(handles - 4);
    s.heldNodes = 0;
    s.heldCount = 0;
  }
  for (u32 kind = 0; kind < kNodeKindCount; ++kind) {
    // The count is read again each time: a node's release may take others
    // out as well.
    while (s.kindCount[kind] > 0) {
      DetachChild(set, kind, s.kindCount[kind] - 1);
    }
    if (s.kindNodes[kind] != 0) {
      FreeNodeMemory(s.kindNodes[kind]);
      s.kindNodes[kind] = 0;
    }
    s.kindCount[kind] = 0;
    s.kindCapacity[kind] = 0;
  }
  if (s.queryResults != 0) {
    FreeNodeMemory(s.queryResults);
    s.queryResults = 0;
  }
  s.queryCapacity = 0;
}

s32 TypeNodeSet::QueryNeighbours(u32 set, u32 seeker, f32 reach, u32 excluded, u32 out_entries, u32 kind_mask) {
  TypeNodeSet& s = NodeSet(set);
  const TypeNodeRoot& from = NodeRoot(seeker);
  const f32 sx = from.posX;
  const f32 sy = from.posY;
  const SeekerBox box{sx - reach, sx + reach, sy - reach, sy + reach};
  // The last acceptance target found to be the roaming nodes' own test.
  u32 own_test = 0;
  bool own_test_known = false;
  s32 count = 0;
  for (u32 kind = 2; kind <= 4; ++kind) {
    if ((kind_mask & (1u << kind)) == 0) {
      continue;
    }
    const s32 n = s.kindCount[kind];
    // The list's place is translated once, and again after each call that
    // runs guest code: only that code could move it.
    const be<u32>* nodes = Translate<const be<u32>>(s.kindNodes[kind]);
    s32 j = 0;
    while (j < n) {
      // Boxes first, a batch at a time: most candidates go before any call
      // or product. After anything that could have changed a node the
      // batch is tested again from the next candidate on, so each is
      // tested as it stands when its turn comes.
      const s32 first = j;
      const s32 batch = n - j < kBoxBatch ? n - j : kBoxBatch;
      u64 hits = BatchHits(nodes + first, batch, box);
      j += batch;
      while (hits != 0) {
        const s32 at = first + std::countr_zero(hits);
        hits &= hits - 1;
        const u32 candidate = nodes[at];
        if (candidate == excluded || candidate == seeker) {
          continue;
        }
        const TypeNodeRoot& c = NodeRoot(candidate);
        const f32 cx = c.posX;
        const f32 cy = c.posY;
        const f32 cr = c.radius;
        const u32 target = Load<u32>(Load<u32>(candidate) + node_slot::Offset(node_slot::kAcceptsSeeker));
        if (!own_test_known || target != own_test) {
          if (ReachesOwnAcceptanceTest(target)) {
            own_test = target;
            own_test_known = true;
          }
        }
        u32 accepts;
        if (own_test_known && target == own_test) {
          accepts = TypeNodeVariant::AcceptsSeeker(candidate, seeker);
        } else {
          accepts = GuestVirtualCall<u32>(candidate, node_slot::Offset(node_slot::kAcceptsSeeker), seeker);
          nodes = Translate<const be<u32>>(s.kindNodes[kind]);
          j = at + 1;
          hits = 0;
        }
        if ((accepts & 0xFF) == 0) {
          continue;
        }
        const f32 dx = cx - sx;
        const f32 dy = cy - sy;
        const f32 dx2 = dx * dx;
        const f32 dy2 = dy * dy;
        const f32 d2 = dx2 + dy2;
        const f32 r = reach + cr;
        if (d2 > r * r) {
          continue;
        }
        if (static_cast<u32>(count) >= s.queryCapacity) {
          s32 capacity = Wrap(static_cast<u32>(s32{s.kindCount[2]}) + static_cast<u32>(s32{s.kindCount[3]}));
          if (count >= capacity) {
            capacity = count + static_cast<s32>(kQueryGrowth);
          }
          const u32 buffer = AllocateNodeMemory(NodeArrayBytes(static_cast<u32>(capacity), sizeof(NeighbourEntry)));
          if (buffer == 0) {
            continue;  // this candidate is dropped; the next one tries again
          }
          const u32 old = s.queryResults;
          if (old != 0) {
            tol::memory::Copy(buffer, old, static_cast<u32>(count) * sizeof(NeighbourEntry));
            FreeNodeMemory(old);
          }
          s.queryResults = buffer;
          s.queryCapacity = static_cast<u32>(capacity);
        }
        NeighbourEntry& entry = *Translate<NeighbourEntry>(s.queryResults + static_cast<u32>(count) * 12);
        entry.node = candidate;
        entry.d2 = d2;
        ++count;
      }
    }
  }
  Store<u32>(out_entries, s.queryResults);
  return count;
}

namespace type_node_set_testing {
void SetNoGathers(bool no_gathers) { g_no_gathers = no_gathers; }
}  // namespace type_node_set_testing

// --- Markers

u32 TypeNodeSet::PickMarker(u32 set, s32 index) {
  const s32 count = GetKindCount(set, 0);
  if (count <= 0) {
    return 0;
  }
  if (index == -1) {
    // rand() is below 2^15, so the product shifted down lies below count.
    index = Wrap((static_cast<u32>(crt::rand()) * static_cast<u32>(count)) >> 15);
  }
  if (index < 0 || index >= count) {
    return 0;
  }
  return NodeAt(NodeSet(set), 0, index);
}

u8 TypeNodeSet::MarkerFacing(u32 marker, u32 set) {
  u8 facing = NodeAs<SpawnMarker>(marker).facing;
  if (set != 0 && NodeSet(set).flipFacing != 0) {
    facing = facing == 0 ? 1 : 0;
  }
  return facing;
}

// --- Cells

bool TypeNodeSet::NeighbourCell(u32 set, u32 out_column, u32 out_row, s32 column, s32 row, s32 direction) {
  GridCell neighbour;
  const bool inside = NeighbourOf(NodeSet(set).grid, {column, row}, direction, &neighbour);
  Store<s32>(out_column, neighbour.column);
  Store<s32>(out_row, neighbour.row);
  return inside;
}
